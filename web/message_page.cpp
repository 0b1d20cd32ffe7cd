#include "web/message_page.h"

#include "web/message_catalog.h"

namespace garden::web {

namespace {

// The catalog's name for the texts of a status: "404", or "other" for one it has no texts of.
std::string statusKey(http::status status) {
    // Only the listed statuses have texts of their own: 404 gives "404" and so keys under
    // "error.404", while for example 418 gives "other".
    switch (status) {
        case http::status::bad_request:
        case http::status::forbidden:
        case http::status::not_found:
        case http::status::method_not_allowed:
        case http::status::payload_too_large:
        case http::status::unsupported_media_type:
        case http::status::misdirected_request:
        case http::status::too_many_requests:
        case http::status::request_header_fields_too_large:
        case http::status::internal_server_error:
        case http::status::not_implemented:
        case http::status::service_unavailable:
            return std::to_string(static_cast<unsigned>(status));
        default:
            return "other";
    }
}

// Arguments are put in place before escaping, so their values are escaped along with the pattern's
// text.
std::string text(Language language, std::string_view key, const MessageArguments& arguments = {}) {
    return escapeHtml(message(language, key, arguments));
}

}  // namespace

std::string troublePageBody(http::status status, std::string_view detail, std::string_view requestId,
                            Language language) {
    const std::string key = "error." + statusKey(status);
    const std::string code = std::to_string(static_cast<unsigned>(status));
    std::string body;
    body.reserve(2048);
    body += "<!doctype html>\n<html lang=\"";
    body += languageTag(language);
    body +=
        "\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    body += text(language, key + ".title") + " · " + text(language, "site.name");
    body +=
        "</title>\n<link rel=\"icon\" href=\"/static/flower.svg\" type=\"image/svg+xml\">\n"
        "<link rel=\"stylesheet\" href=\"/static/garden.css\">\n"
        "<script src=\"/static/language.js\"></script>\n</head>\n"
        "<body class=\"trouble-page\">\n<div class=\"page\">\n<header class=\"sign\">\n"
        "<div class=\"sign-top\">\n<p class=\"site-name\"><a href=\"/\"><span aria-hidden=\"true\">🌷</span> ";
    body += text(language, "site.name");
    body += "</a></p>\n";
    body += languageSwitch(language);
    body +=
        "</div>\n</header>\n<main>\n<section class=\"card trouble\" aria-labelledby=\"trouble-title\">\n"
        "<p class=\"trouble-code\">";
    // The code goes in as text, so it shows exactly as its digits rather than through the
    // language's number format.
    body += text(language, "error.code", {{"status", code}});
    body += "</p>\n<h1 id=\"trouble-title\">";
    body += text(language, key + ".title");
    body += "</h1>\n<p>";
    body += text(language, key + ".what");
    body += "</p>\n<p>";
    body += text(language, key + ".todo");
    body += "</p>\n";
    // The request id appears only on 5xx pages, and only when one is known.
    if (!requestId.empty() && static_cast<unsigned>(status) >= 500) {
        body += "<p class=\"request-id\">" +
                text(language, "error.requestId", {{"requestId", std::string(requestId)}}) + "</p>\n";
    }
    if (!detail.empty()) {
        // English pages show the detail openly; other pages fold it away, marked lang="en".
        if (language == Language::English) {
            body += "<p class=\"trouble-detail\">" + escapeHtml(detail) + "</p>\n";
        } else {
            body += "<details class=\"trouble-detail\"><summary>" + text(language, "error.detail") +
                    "</summary><p lang=\"en\">" + escapeHtml(detail) + "</p></details>\n";
        }
    }
    body += "<p><a class=\"button primary\" href=\"/\">" + text(language, "error.back") + "</a></p>\n";
    body += "</section>\n</main>\n</div>\n</body>\n</html>\n";
    return body;
}

void localizeMessagePage(HttpResponse& response, Language language) {
    const auto field = response.find(kMessageDetailField);
    if (field == response.end()) {
        return;
    }
    // The detail is copied before the field is erased, because value() views the field that erase
    // removes.
    const std::string detail(field->value());
    response.erase(kMessageDetailField);
    // Status and request id are read from the response itself; an empty id leaves the id line out.
    response.body() = troublePageBody(response.result(), detail, response["X-Request-Id"], language);
    response.set(http::field::content_language, languageTag(language));
}

}  // namespace garden::web
