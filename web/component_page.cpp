#include "web/component_page.h"

#include <cstdio>

namespace garden::web {

namespace {

bool metDatabaseError(const page_recording::PageOutcome& outcome) {
    if (!outcome.status.ok() && outcome.status.code() == error::kDatabase) {
        return true;
    }
    for (const auto& skipped : outcome.skipped) {
        if (skipped.failure.code == error::kDatabase) {
            return true;
        }
    }
    return false;
}

// The page engine shows a failing call as a script error of the page: the object, the code and
// the description.
HttpResponse scriptErrorPage(const Status& status) {
    char code[16];
    std::snprintf(code, sizeof code, "%08x", static_cast<unsigned>(status.hresult()));
    return makeMessagePage(http::status::internal_server_error, "Script error",
                           "mern.myhua error '" + std::string(code) + "': " + status.description());
}

}  // namespace

HttpResponse runComponentPage(const ComponentServices& services, const ComponentCall& call,
                              Metrics& metrics) {
    auto page = std::make_shared<page_recording::RecordedPage>();
    page->setApplicationValue("dova_usermdb", Value::text(call.connectionString));
    if (call.playerName) {
        page->setSessionValue("dova_name", Value::text(*call.playerName));
    }
    for (const auto& [name, value] : call.form) {
        page->addFormField(name, value);
    }
    for (const auto& [name, value] : call.query) {
        page->addQueryField(name, value);
    }

    const page_recording::PageOutcome outcome = page_recording::runPage(services, page, call.operation);
    if (metDatabaseError(outcome)) {
        metrics.countDatabaseFailure();
    }
    if (!outcome.status.ok()) {
        return scriptErrorPage(outcome.status);
    }
    if (page->redirectLocation()) {
        return makeRedirect(http::status::found, resolveLocation(call.target, *page->redirectLocation()));
    }
    return makeResponse(http::status::ok, page->body(), "text/html; charset=utf-8");
}

}  // namespace garden::web
