/*
 * Checks a parsed request's header before its body is read. The checks cover its framing, its
 * field count, the form of its target and its Expect field. Each check returns a fault (a status
 * and a message for the refusal page) or nothing. Only takeOriginForm changes the request: it
 * turns an absolute target into a path and sets Host from it. framingFault relies on
 * transferCodings to split comma lists before it tests for a single final chunked.
 */
#include "web/http_framing.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "myhua/frame/ascii.h"

namespace garden::web {

std::vector<std::string> transferCodings(const HttpRequest& request) {
    std::vector<std::string> codings;
    const auto [first, last] = request.equal_range(http::field::transfer_encoding);
    for (auto field = first; field != last; ++field) {
        const std::string_view value = field->value();
        std::size_t at = 0;
        // Looping while at <= size reads the element after the last comma. "gzip, chunked" gives
        // "gzip" at 0..4, then at = 5 gives "chunked", and at = 14 ends the loop.
        while (at <= value.size()) {
            // find gives npos when no comma is left; the min clamps it to the end so the last
            // element is still taken.
            const std::size_t comma = std::min(value.find(',', at), value.size());
            const std::string_view element = ascii::trimBlanks(value.substr(at, comma - at));
            if (!element.empty()) {
                // Lower case makes the chunked test blind to case: "Chunked" counts.
                codings.push_back(ascii::lowerCase(element));
            }
            at = comma + 1;
        }
    }
    return codings;
}

std::optional<FramingFault> framingFault(const HttpRequest& request) {
    const auto hosts = request.count(http::field::host);
    if (hosts > 1) {
        return FramingFault{http::status::bad_request,
                            "The request has more than one Host field: send exactly one."};
    }
    // HTTP/1.0 may omit Host; Beast writes the version as major*10+minor, so 11 is HTTP/1.1.
    if (hosts == 0 && request.version() >= 11) {
        return FramingFault{http::status::bad_request,
                            "The request has no Host field: HTTP/1.1 needs one naming the server."};
    }
    if (request.count(http::field::transfer_encoding) == 0) {
        return std::nullopt;
    }
    // Checked after the Host rules, so a Host fault is the one reported first.
    if (request.version() < 11) {
        return FramingFault{http::status::bad_request,
                            "Transfer-Encoding is not part of HTTP/1.0: send the body with Content-Length."};
    }
    if (request.count(http::field::content_length) != 0) {
        return FramingFault{
            http::status::bad_request,
            "The request has both Transfer-Encoding and Content-Length: send only one of them."};
    }
    const std::vector<std::string> codings = transferCodings(request);
    // "gzip, chunked" passes this test and gets 501 below. "chunked, gzip" and "chunked, chunked"
    // get 400, as their length cannot be found.
    if (codings.empty() || codings.back() != "chunked" ||
        std::count(codings.begin(), codings.end(), "chunked") != 1) {
        return FramingFault{http::status::bad_request,
                            "The request's Transfer-Encoding does not end in a single chunked coding, so its "
                            "length is unknown: send the body with Content-Length or as chunked alone."};
    }
    if (codings.size() != 1) {
        return FramingFault{
            http::status::not_implemented,
            "This server understands no transfer coding but chunked: send the body unencoded, "
            "with Content-Length or as chunked alone."};
    }
    return std::nullopt;
}

std::optional<FramingFault> fieldCountFault(const HttpRequest& request, std::size_t most) {
    // Each occurrence of a repeated field name counts on its own.
    const auto fields = static_cast<std::size_t>(std::distance(request.begin(), request.end()));
    if (fields <= most) {
        return std::nullopt;
    }
    return FramingFault{http::status::request_header_fields_too_large,
                        "The request has " + std::to_string(fields) + " header fields; at most " +
                            std::to_string(most) + " are taken. Send fewer fields."};
}

std::optional<FramingFault> takeOriginForm(HttpRequest& request) {
    const std::string_view target = request.target();
    if (target == "*") {
        if (request.method() != http::verb::options) {
            return FramingFault{http::status::bad_request,
                                "Only OPTIONS may ask about the server as a whole (\"*\"): give a path "
                                "such as /."};
        }
        return std::nullopt;
    }
    // An empty target passes unchanged, like a path.
    if (target.empty() || target.front() == '/') {
        return std::nullopt;
    }
    // An absolute form: scheme "://" authority, then the path and query.
    const std::size_t schemeEnd = target.find("://");
    const std::string scheme =
        schemeEnd == std::string_view::npos ? std::string() : ascii::lowerCase(target.substr(0, schemeEnd));
    if (scheme != "http" && scheme != "https") {
        return FramingFault{http::status::bad_request,
                            "The request's target is neither a path starting with / nor an http:// or "
                            "https:// address: send the path of the page, such as /garden/."};
    }
    const std::string_view rest = target.substr(schemeEnd + 3);
    const std::size_t authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
    const std::string_view authority = rest.substr(0, authorityEnd);
    if (authority.empty() || authority.find('@') != std::string_view::npos ||
        authority.find_first_of(" \t") != std::string_view::npos) {
        return FramingFault{http::status::bad_request,
                            "The request's target names no host, or names user information before it: "
                            "send the address as http://HOST/PATH, or the path alone."};
    }
    std::string originForm(rest.substr(authorityEnd));
    if (originForm.empty() || originForm.front() != '/') {
        originForm.insert(0, "/");
    }
    // The host is copied out before target() is changed, since authority views the old target's
    // storage.
    const std::string host(authority);
    request.target(originForm);
    // set replaces every Host field the client sent.
    request.set(http::field::host, host);
    return std::nullopt;
}

bool asksAboutTheServer(const HttpRequest& request) {
    return request.method() == http::verb::options && request.target() == "*";
}

Expectation expectationOf(const HttpRequest& request) {
    const auto [first, last] = request.equal_range(http::field::expect);
    if (first == last) {
        return Expectation::none;
    }
    bool onlyContinue = true;
    for (auto field = first; field != last; ++field) {
        // Every Expect field must be 100-continue alone, case and blanks aside; "100-continue, x"
        // in one field is unknown.
        onlyContinue = onlyContinue && ascii::lowerCase(ascii::trimBlanks(field->value())) == "100-continue";
    }
    if (!onlyContinue) {
        return Expectation::unknown;
    }
    return request.version() >= 11 ? Expectation::interimReply : Expectation::none;
}

}  // namespace garden::web
