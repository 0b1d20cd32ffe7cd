#pragma once

#include <optional>
#include <string>
#include <vector>

#include "web/http_types.h"

namespace garden::web {

// Why a request's header may not be taken as it is, and what the server answers: the status and
// the message of the page that says so.
struct FramingFault {
    http::status status;
    std::string message;
};

// The transfer codings named by all the request's Transfer-Encoding fields, in order, in lower
// case; the empty elements of a list ("chunked, , gzip") are left out.
std::vector<std::string> transferCodings(const HttpRequest& request);

// HTTP/1.1's rules for where a request ends (RFC 9112 section 6), applied to a request's header: a
// request that two readers could split differently gives its fault, and the server refuses it and
// closes the connection, so that nothing hidden in its body runs as a request of its own. Nothing
// when the header is sound: exactly one Host (none allowed before HTTP/1.1), and a
// Transfer-Encoding, if any, on HTTP/1.1, without Content-Length, of the single coding chunked.
std::optional<FramingFault> framingFault(const HttpRequest& request);

}  // namespace garden::web
