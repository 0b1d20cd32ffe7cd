#pragma once

#include <optional>
#include <string>

#include "page_recording/page_request.h"
#include "web/http_types.h"
#include "web/metrics.h"
#include "web/request_log.h"
#include "web/url_encoding.h"

namespace garden::web {

// One page request for the component, as the page engine would run it.
struct ComponentCall {
    page_recording::PageOperation operation = page_recording::PageOperation::Dud;
    std::string target;  // the request target, against which a redirect is resolved
    Fields form;
    Fields query;
    std::optional<std::string> playerName;  // the session's dova_name; nothing without a session
    std::string connectionString;           // the application's dova_usermdb
    std::string requestId;                  // under which the log holds what went wrong
};

// Runs the call on a new component (OnStartPage, the operation, OnEndPage) and turns what
// reached its response into HTTP: the body as a page, a redirect as 302 with Location. A database
// that could not be used, whether it stopped the call or only made it skip steps, gives the 503
// page: the component would have told the player something untrue, such as "not enough silver".
// Any other failing status gives the 500 page. Either page shows the request id only; the log
// holds the failure and every skipped step under that id. Blocking: it waits on the database.
// A request whose transaction the database gave up for another's (a serialization failure or a
// deadlock: nothing of it was kept) runs again on a fresh page, at most kConflictAttempts times
// in all; each new start is counted in the metrics.
inline constexpr int kConflictAttempts = 3;

HttpResponse runComponentPage(const ComponentServices& services, const ComponentCall& call, Metrics& metrics,
                              RequestLog& log);

}  // namespace garden::web
