#pragma once

#include <optional>
#include <string>

#include "web/http_types.h"
#include "web/metrics.h"
#include "web/url_encoding.h"
#include "page_recording/page_request.h"

namespace garden::web {

// One page request for the component, as the page engine would run it.
struct ComponentCall {
    page_recording::PageOperation operation = page_recording::PageOperation::Dud;
    std::string target;  // the request target, against which a redirect is resolved
    Fields form;
    Fields query;
    std::optional<std::string> playerName;  // the session's dova_name; nothing without a session
    std::string connectionString;           // the application's dova_usermdb
};

// Runs the call on a new component (OnStartPage, the operation, OnEndPage) and turns what
// reached its response into HTTP: the body as a page, a redirect as 302 with Location, a failure
// status as a 500 page with the code and description. Blocking: it waits on the database.
HttpResponse runComponentPage(const ComponentServices& services, const ComponentCall& call, Metrics& metrics);

}  // namespace garden::web
