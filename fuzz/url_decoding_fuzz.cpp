// URL and form decoding: the request target split, form and query decoding, the redirect
// resolution and the cookie reader, on any bytes. Besides not crashing: a value encoded for a
// query string decodes back to itself, and a target without "?" has no query.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/support/scratch_store.h"
#include "web/session_table.h"
#include "web/url_encoding.h"

using namespace garden;

namespace {

// Boost.URL 1.81 asserts (path.hpp:82, `nseg == 0`) when it parses a reference whose scheme is
// followed by a character no path may hold, e.g. "htt:<" or "x: ". Builds with NDEBUG (release)
// parse such a text as no URL and resolveLocation gives it back unchanged; builds with assertions
// abort. Such locations are passed by until Boost is updated.
bool tripsBoostUrlAssertion(std::string_view location) {
    const auto colon = location.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 >= location.size()) {
        return false;
    }
    const auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!isAlpha(location[0])) {
        return false;
    }
    for (char c : location.substr(1, colon - 1)) {
        if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    const char next = location[colon + 1];
    static constexpr std::string_view kPathCharacters = "-._~!$&'()*+,;=:@/%?#";
    return !isAlpha(next) && !(next >= '0' && next <= '9') &&
           kPathCharacters.find(next) == std::string_view::npos;
}

}  // namespace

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
    if (!tripsBoostUrlAssertion(second)) {
        (void)web::resolveLocation(first, second);
    }
    (void)web::cookieValue(first, second);
    (void)web::cookieValue(input, "garden_session");
    return 0;
}
