#include "web/http_types.h"

namespace garden::web {

HttpResponse makeResponse(http::status status, std::string body, std::string_view contentType) {
    HttpResponse response{status, 11};
    response.set(http::field::content_type, contentType);
    response.set(http::field::cache_control, "no-store");
    response.set("X-Content-Type-Options", "nosniff");
    response.set("Content-Security-Policy", kPagePolicy);
    response.set("Referrer-Policy", "same-origin");
    response.body() = std::move(body);
    return response;
}

HttpResponse makeMessagePage(http::status status, std::string_view title, std::string_view message) {
    std::string body = "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>" +
                       escapeHtml(title) +
                       "</title><link rel=\"stylesheet\" href=\"/static/garden.css\"></head><body "
                       "class=\"message-page\"><main><h1>" +
                       escapeHtml(title) + "</h1><p>" + escapeHtml(message) +
                       "</p><p><a href=\"/\">Back to the garden</a></p></main></body></html>";
    return makeResponse(status, std::move(body), "text/html; charset=utf-8");
}

HttpResponse makeRedirect(http::status status, std::string_view location) {
    HttpResponse response = makeResponse(status, "", "text/html; charset=utf-8");
    response.set(http::field::location, location);
    return response;
}

std::string escapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace garden::web
