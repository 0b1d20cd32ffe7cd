// URL and form decoding: the request target split, form and query decoding, the redirect
// resolution and the cookie reader, on any bytes. Besides not crashing: a value encoded for a
// query string decodes back to itself, and a target without "?" has no query.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/support/scratch_store.h"
#include "web/session_cookie.h"
#include "web/url_encoding.h"

using namespace garden;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The first line (if any) is one text, the rest a second one: e.g. a request target and a location.
    const auto newline = input.find('\n');
    const std::string_view first = input.substr(0, newline);
    const std::string_view second =
        newline == std::string_view::npos ? std::string_view{} : input.substr(newline + 1);

    if (auto fields = web::decodeUrlEncoded(input)) {
        for (const auto& [name, value] : *fields) {
            // Every decoded field survives an encoding round trip.
            const std::string again = web::encodeQueryValue(name) + "=" + web::encodeQueryValue(value);
            const auto decoded = web::decodeUrlEncoded(again);
            if (!decoded || decoded->size() != 1 || (*decoded)[0].first != name ||
                (*decoded)[0].second != value) {
                fuzzing::broken("the field '" + name + "'='" + value + "' does not survive encoding as '" +
                                again + "'");
            }
        }
    }
    {
        const std::string encoded = web::encodeQueryValue(input);
        for (char c : encoded) {
            if (c == '&' || c == '=' || c == ' ' || c == '?' || c == '#') {
                fuzzing::broken("encodeQueryValue left a '" + std::string(1, c) + "' in " + encoded);
            }
        }
        if (auto decoded = web::decodeUrlEncoded("v=" + encoded)) {
            if (decoded->size() != 1 || (*decoded)[0].second != input) {
                fuzzing::broken("an encoded value does not decode to itself: " + encoded);
            }
        }
    }
    if (auto target = web::splitTarget(first)) {
        if (first.find('?') == std::string_view::npos && !target->query.empty()) {
            fuzzing::broken("a target without '?' gave the query '" + target->query + "'");
        }
    }
    (void)web::resolveLocation(first, second);
    (void)web::cookieValue(first, second);
    (void)web::cookieValue(input, "garden_session");
    return 0;
}
