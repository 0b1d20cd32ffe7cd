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

// A header, trailer included, with more than `most` fields: 431, as for one too large in bytes.
std::optional<FramingFault> fieldCountFault(const HttpRequest& request, std::size_t most);

// The request's target in the form a page reads (RFC 9112 section 3.2): an absolute-form target
// ("http://host:port/path?query") becomes its path and query, with its authority as the Host (the
// Host field sent, if any, is ignored, as the RFC requires). The asterisk form ("*") is left as it
// is, for OPTIONS alone. The fault when the target cannot be taken: an absolute form of another
// scheme than http or https, without a host or with user information, or "*" with another method.
std::optional<FramingFault> takeOriginForm(HttpRequest& request);

// Whether the request is OPTIONS for the server as a whole ("OPTIONS * HTTP/1.1").
bool asksAboutTheServer(const HttpRequest& request);

// What the request's Expect field asks for (RFC 9110 section 10.1.1).
enum class Expectation {
    none,          // no Expect field, or 100-continue on HTTP/1.0, which the server ignores
    interimReply,  // 100-continue: the client waits for "100 Continue" before it sends the body
    unknown,       // anything else: 417
};
Expectation expectationOf(const HttpRequest& request);

}  // namespace garden::web
