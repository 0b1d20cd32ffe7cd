#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "web/http_types.h"
#include "web/languages.h"

namespace garden::web {

// The files of host/pages, built into the server.
struct PageAsset {
    std::string_view content;
    std::string_view contentType;
};

// The file of that name (no folders), or nothing.
std::optional<PageAsset> pageAsset(std::string_view fileName);

// A page whose "{{key}}" placeholders are replaced by the HTML-escaped values, in the language:
//   {{#key}}     the catalog's text of key (web/message_catalog.h), escaped
//   {{@lang}}    the language's tag, for <html lang>
//   {{@switch}}  the language switch
//   {{@catalog}} the catalog as JSON, for a <script type="application/json"> data block
// The page is read once: a value is never read for placeholders.
std::string fillPage(std::string_view page, const std::map<std::string, std::string>& values,
                     Language language = kDefaultLanguage);

// The file as a response with its placeholders filled, to be framed by this site only; a 500 page
// when the server was built without it.
HttpResponse assetPage(std::string_view file, const std::map<std::string, std::string>& values,
                       http::status status = http::status::ok, Language language = kDefaultLanguage);

// Made at build time from the files.
const std::map<std::string_view, std::string_view>& embeddedFiles();

}  // namespace garden::web
