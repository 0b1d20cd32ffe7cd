#pragma once

// Boost.Asio's awaitable header needs <utility> first with g++ 12 in C++20 mode.
#include <utility>

#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/http.hpp>

namespace garden::web {

namespace http = boost::beast::http;

using HttpRequest = http::request<http::string_body>;
using HttpResponse = http::response<http::string_body>;

// The Content-Security-Policy of every response: the host's pages load their scripts, styles and
// pictures from /static/ alone, run no inline script and may be framed only by the site itself.
inline constexpr std::string_view kPagePolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; object-src 'none'; "
    "base-uri 'none'; form-action 'self'; frame-ancestors 'self'";
// The policy of the component's request pages (show.asp, look.asp). What they answer is inline script
// written by the component ("<script language=JavaScript>{parent.go(...)}</script>", and a reload
// through setTimeout with a string), different at every request, so neither a hash nor a nonce can
// name it: these frames alone may run inline script and eval. They load nothing, and are shown only
// inside the site's own pages, hidden, where their script calls the parent page's functions.
inline constexpr std::string_view kComponentFramePolicy =
    "default-src 'none'; script-src 'unsafe-inline' 'unsafe-eval'; base-uri 'none'; form-action 'self'; "
    "frame-ancestors 'self'";

// A response with a body and its content type, with the security headers every page has:
// kPagePolicy, nosniff, Referrer-Policy same-origin.
HttpResponse makeResponse(http::status status, std::string body, std::string_view contentType);
// The site's page for a failing status (web/trouble_pages.h): what happened and what to do in the
// player's language, with the message as the server's detail, escaped. The title is the status's.
HttpResponse makeMessagePage(http::status status, std::string_view title, std::string_view message);
// A redirect to a location on this server.
HttpResponse makeRedirect(http::status status, std::string_view location);

// Escapes text for HTML element content and attribute values.
std::string escapeHtml(std::string_view text);

// What the server knows of a request besides its bytes: the other end of its connection.
struct Peer {
    std::string address;  // the connection's remote IP address as text; empty when it could not be read
};

// Answers one request. Called on an I/O thread; blocking work is the handler's to move elsewhere.
// The server answers HEAD itself: it hands the handler a GET and sends the header of its answer
// alone, so a handler never sees HEAD.
class RequestHandler {
  public:
    virtual ~RequestHandler() = default;
    virtual boost::asio::awaitable<HttpResponse> handle(HttpRequest request, Peer peer) = 0;
    // The name under which a request is counted and logged ("show.asp", "static", "other"...).
    virtual std::string_view pageName(const HttpRequest& request) const = 0;
};

}  // namespace garden::web
