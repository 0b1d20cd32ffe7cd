#pragma once

#include <string>
#include <string_view>

#include "web/http_types.h"
#include "web/languages.h"

namespace garden::web {

// The site's page for a failing status, in the site's layout and in the language: what happened
// and what to do (from the message catalog), the server's own detail, and the request id.
std::string troublePageBody(http::status status, std::string_view detail, std::string_view requestId,
                            Language language);

// A message page (makeMessagePage) is made where the player's language is not known; the server
// renders it again in the request's language before it sends it. The detail waits in this field
// of the response until then, and never leaves the server.
inline constexpr std::string_view kMessageDetailField = "X-Garden-Message-Detail";
void localizeMessagePage(HttpResponse& response, Language language);

}  // namespace garden::web
