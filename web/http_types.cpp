/*
 * Builds the server's responses: makeResponse sets the content type and the security headers, and
 * makeMessagePage and makeRedirect build on it, the first with the trouble page and a detail
 * header, the second with a Location. escapeHtml swaps the five HTML-special characters for
 * entities.
 */
#include "web/http_types.h"

#include "web/message_page.h"

namespace garden::web {

HttpResponse makeResponse(http::status status, std::string body, std::string_view contentType) {
    // Beast writes HTTP/1.1 as version 11.
    HttpResponse response{status, 11};
    response.set(http::field::content_type, contentType);
    response.set(http::field::cache_control, "no-store");
    response.set("X-Content-Type-Options", "nosniff");
    response.set("Content-Security-Policy", kPagePolicy);
    response.set("Referrer-Policy", "same-origin");
    response.body() = std::move(body);
    return response;
}

HttpResponse makeMessagePage(http::status status, std::string_view, std::string_view message) {
    // The page says what happened in the player's language, from the status; the title is the
    // status's own. The server renders it again in the request's language (localizeMessagePage).
    HttpResponse response = makeResponse(status, troublePageBody(status, message, "", kDefaultLanguage),
                                         "text/html; charset=utf-8");
    // Control characters and DEL become spaces, so a CR or LF in the message cannot end the header
    // value.
    std::string detail(message);
    for (char& c : detail) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            c = ' ';
        }
    }
    response.set(kMessageDetailField, detail);
    return response;
}

HttpResponse makeRedirect(http::status status, std::string_view location) {
    HttpResponse response = makeResponse(status, "", "text/html; charset=utf-8");
    response.set(http::field::location, location);
    return response;
}

std::string escapeHtml(std::string_view text) {
    std::string out;
    // The reserve covers only text without escapes; "a<b" grows from three bytes to six as
    // "a&lt;b".
    out.reserve(text.size());
    for (char c : text) {
        // Any byte not listed, including UTF-8 bytes, is copied unchanged.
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
