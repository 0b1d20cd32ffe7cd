#pragma once

// Boost.Asio's awaitable header needs <utility> first with g++ 12 in C++20 mode.
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/http.hpp>

namespace garden::web {

namespace http = boost::beast::http;

using HttpRequest = http::request<http::string_body>;
using HttpResponse = http::response<http::string_body>;

// A response with a body and its content type.
HttpResponse makeResponse(http::status status, std::string body, std::string_view contentType);
// An HTML page of the host's own: a title and a message, both escaped.
HttpResponse makeMessagePage(http::status status, std::string_view title, std::string_view message);
// A redirect to a location on this server.
HttpResponse makeRedirect(http::status status, std::string_view location);

// Escapes text for HTML element content and attribute values.
std::string escapeHtml(std::string_view text);

// Answers one request. Called on an I/O thread; blocking work is the handler's to move elsewhere.
class RequestHandler {
  public:
    virtual ~RequestHandler() = default;
    virtual boost::asio::awaitable<HttpResponse> handle(HttpRequest request) = 0;
    // The name under which a request is counted and logged ("show.asp", "static", "other"...).
    virtual std::string_view pageName(const HttpRequest& request) const = 0;
};

}  // namespace garden::web
