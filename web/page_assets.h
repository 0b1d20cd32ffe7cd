#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "web/http_types.h"

namespace garden::web {

// The files of host/pages, built into the server.
struct PageAsset {
    std::string_view content;
    std::string_view contentType;
};

// The file of that name (no folders), or nothing.
std::optional<PageAsset> pageAsset(std::string_view fileName);

// A page whose "{{key}}" placeholders are replaced by the HTML-escaped values.
std::string fillPage(std::string_view page, const std::map<std::string, std::string>& values);

// The file as a response with its placeholders filled, to be framed by this site only; a 500 page
// when the server was built without it.
HttpResponse assetPage(std::string_view file, const std::map<std::string, std::string>& values,
                       http::status status = http::status::ok);

// Made at build time from the files.
const std::map<std::string_view, std::string_view>& embeddedFiles();

}  // namespace garden::web
