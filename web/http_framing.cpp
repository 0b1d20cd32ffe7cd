#include "web/http_framing.h"

#include <algorithm>
#include <string_view>

#include "myhua/frame/ascii.h"

namespace garden::web {

std::vector<std::string> transferCodings(const HttpRequest& request) {
    std::vector<std::string> codings;
    const auto [first, last] = request.equal_range(http::field::transfer_encoding);
    for (auto field = first; field != last; ++field) {
        const std::string_view value = field->value();
        std::size_t at = 0;
        while (at <= value.size()) {
            const std::size_t comma = std::min(value.find(',', at), value.size());
            const std::string_view element = ascii::trimBlanks(value.substr(at, comma - at));
            if (!element.empty()) {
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
    if (hosts == 0 && request.version() >= 11) {
        return FramingFault{http::status::bad_request,
                            "The request has no Host field: HTTP/1.1 needs one naming the server."};
    }
    if (request.count(http::field::transfer_encoding) == 0) {
        return std::nullopt;
    }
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

}  // namespace garden::web
