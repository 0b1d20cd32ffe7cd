#pragma once

#include <string_view>

#include "web/http_types.h"

namespace garden::web {

// What a player sees when the server could not answer. None of them says why: the request id
// leads the operator to the detail in the log, and the player learns nothing of the database,
// its files or its SQL.

// 503 with Retry-After: the player database cannot be used right now.
HttpResponse unavailablePage(std::string_view requestId);
// The same for a page that answers JSON: {"error": "...", "requestId": "..."}.
HttpResponse unavailableJson(std::string_view requestId);
// 500: the page failed in a way a retry will not mend.
HttpResponse scriptErrorPage(std::string_view requestId);

// Seconds a client is asked to wait before it tries an unavailable page again.
inline constexpr int kRetryAfterSeconds = 5;

}  // namespace garden::web
