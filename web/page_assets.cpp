/*
 * Looks up files built into the server, fills their "{{key}}" placeholders and wraps the result in
 * a response. pageAsset finds a file in embeddedFiles() and pairs its bytes with a content type
 * read from the name's suffix. fillPage scans the page once, left to right, and assetPage chains
 * the two, then adds the framing and language headers.
 */
#include "web/page_assets.h"

#include "web/message_catalog.h"

namespace garden::web {

namespace {

// Only the suffix counts, compared case-sensitively: "app.mjs" gives JavaScript, while "LOGO.PNG"
// falls through to application/octet-stream.
std::string_view contentTypeOf(std::string_view name) {
    auto endsWith = [&](std::string_view suffix) {
        return name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
    };
    if (endsWith(".html")) {
        return "text/html; charset=utf-8";
    }
    if (endsWith(".css")) {
        return "text/css; charset=utf-8";
    }
    if (endsWith(".js") || endsWith(".mjs")) {
        return "text/javascript; charset=utf-8";
    }
    if (endsWith(".svg")) {
        return "image/svg+xml";
    }
    if (endsWith(".ico")) {
        return "image/x-icon";
    }
    if (endsWith(".json")) {
        return "application/json";
    }
    if (endsWith(".png")) {
        return "image/png";
    }
    return "application/octet-stream";
}

// JSON inside a <script> data block: "</script" or "<!--" in a text must not end or change the
// block, so every "<" is written as its JSON escape.
std::string scriptDataJson(std::string_view json) {
    std::string out;
    out.reserve(json.size());
    for (char c : json) {
        if (c == '<') {
            out += "\\u003c";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::optional<PageAsset> pageAsset(std::string_view fileName) {
    const auto& files = embeddedFiles();
    auto it = files.find(fileName);
    if (it == files.end()) {
        return std::nullopt;
    }
    return PageAsset{it->second, contentTypeOf(fileName)};
}

std::string fillPage(std::string_view page, const std::map<std::string, std::string>& values,
                     Language language) {
    std::string out;
    out.reserve(page.size());
    std::size_t at = 0;
    while (at < page.size()) {
        const auto open = page.find("{{", at);
        // Without a "{{", close is npos too, so one test covers both a missing and an unclosed
        // placeholder: for "a {{b" the rest is copied as it is.
        const auto close = open == std::string_view::npos ? open : page.find("}}", open + 2);
        if (close == std::string_view::npos) {
            out.append(page.substr(at));
            break;
        }
        out.append(page.substr(at, open - at));
        // The key is taken verbatim between the braces, blanks included, so "{{ name }}" looks up
        // " name ", a different key from "name".
        const std::string key(page.substr(open + 2, close - open - 2));
        if (key.starts_with('#')) {
            out += escapeHtml(message(language, std::string_view(key).substr(1)));
        } else if (key == "@lang") {
            out += languageTag(language);
        } else if (key == "@switch") {
            out += languageSwitch(language);
        } else if (key == "@catalog") {
            out += scriptDataJson(catalogJson(language));
        } else if (auto it = values.find(key); it != values.end()) {
            out += escapeHtml(it->second);
        } else {
            // An unknown key is copied back with its braces, so an unfilled placeholder stays
            // visible in the page.
            out.append(page.substr(open, close + 2 - open));
        }
        // For "x{{a}}y", open is 1 and close is 4, so the key is "a" and at becomes 6, where "y"
        // is copied next.
        at = close + 2;
    }
    return out;
}

HttpResponse assetPage(std::string_view file, const std::map<std::string, std::string>& values,
                       http::status status, Language language) {
    auto asset = pageAsset(file);
    if (!asset) {
        return makeMessagePage(http::status::internal_server_error, "Missing page",
                               "The server was built without its page " + std::string(file) +
                                   ": rebuild it from a complete source tree.");
    }
    HttpResponse response =
        makeResponse(status, fillPage(asset->content, values, language), asset->contentType);
    // SAMEORIGIN lets only pages of the same origin frame the response, and Content-Language names
    // the language used for the fill.
    response.set(http::field::x_frame_options, "SAMEORIGIN");
    response.set(http::field::content_language, languageTag(language));
    return response;
}

}  // namespace garden::web
