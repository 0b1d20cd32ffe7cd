/*
 * Runs one page call on the component through page_recording and turns what it left behind into an
 * HTTP response. runComponentPage builds a fresh recorded page for each attempt and runs it again
 * while the outcome reports a transaction conflict, up to kConflictAttempts runs. It then logs
 * every skipped step and a failed status, with form and query values masked. A database failure,
 * whether in a skipped step or in the status, outranks everything else and gives the unavailable
 * page. Otherwise a failed status gives the script error page, a recorded redirect gives a 302,
 * and anything else gives the body.
 */
#include "web/component_page.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "web/trouble_pages.h"

namespace garden::web {

namespace {

// Example: code 3 with hresult 0x1A gives "error 3 (0x0000001A)"; the 48-byte buffer has room for
// the longest int and all eight hex digits.
std::string codeText(int code, std::uint32_t hresult) {
    char text[48];
    std::snprintf(text, sizeof text, "error %d (0x%08" PRIX32 ")", code, hresult);
    return text;
}

// Any operation other than Dud is logged as "show".
std::string operationName(page_recording::PageOperation operation) {
    return operation == page_recording::PageOperation::Dud ? "dud" : "show";
}

// A new page for each attempt, so nothing recorded by a run that met a conflict carries over into
// the next run.
std::shared_ptr<page_recording::RecordedPage> freshPage(const ComponentCall& call) {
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
    return page;
}

}  // namespace

namespace {

// The component quotes a value it could not use ("'abc' is not a number"): the log names the field's
// place, never what a player typed into a form or a query.
std::string withoutFormValues(std::string text, const ComponentCall& call) {
    for (const Fields* fields : {&call.form, &call.query}) {
        for (const auto& [name, value] : *fields) {
            const std::string quoted = "'" + value + "'";
            // An empty value is skipped, or every '' in the text would be replaced by the first
            // empty field's name.
            if (value.empty()) {
                continue;
            }
            // Example: a form field age holding abc turns "'abc' is not a number" into "(the value
            // of age) is not a number"; every occurrence is replaced, not only the first.
            for (auto at = text.find(quoted); at != std::string::npos; at = text.find(quoted, at)) {
                text.replace(at, quoted.size(), "(the value of " + name + ")");
            }
        }
    }
    return text;
}

}  // namespace

HttpResponse runComponentPage(const ComponentServices& services, const ComponentCall& call, Metrics& metrics,
                              RequestLog& log) {
    std::shared_ptr<page_recording::RecordedPage> page;
    page_recording::PageOutcome outcome;
    // attempt starts at 1 and the loop stops at kConflictAttempts, so there are at most 3 runs;
    // the last outcome is kept and handled below even if it still met a conflict.
    for (int attempt = 1;; ++attempt) {
        page = freshPage(call);
        outcome = page_recording::runPage(services, page, call.operation);
        if (!outcome.metConflict() || attempt == kConflictAttempts) {
            break;
        }
        metrics.countConflictRetry();
        log.detail(call.requestId, operationName(call.operation) +
                                       " met another request's transaction (attempt " +
                                       std::to_string(attempt) + " of " + std::to_string(kConflictAttempts) +
                                       "); nothing of it was kept; starting it again");
    }
    // Set if any skipped step or the final status was a database failure.
    bool databaseFailed = false;
    for (const auto& skipped : outcome.skipped) {
        databaseFailed = databaseFailed || isDatabaseFailure(skipped.failure);
        log.skippedStep(call.requestId, operationName(call.operation), skipped.step, skipped.failure.code,
                        withoutFormValues(skipped.failure.description, call));
    }
    if (!outcome.status.ok()) {
        const Status& status = outcome.status;
        databaseFailed = databaseFailed || isDatabaseFailure(Failure{status.code(), status.description()});
        log.detail(call.requestId, operationName(call.operation) +
                                       " failed: " + codeText(status.code(), status.hresult()) + ": " +
                                       withoutFormValues(status.description(), call));
    }
    // Checked before the status, so a call that failed because of the database gives 503 rather
    // than 500.
    if (databaseFailed) {
        metrics.countDatabaseFailure();
        return unavailablePage(call.requestId);
    }
    if (!outcome.status.ok()) {
        return scriptErrorPage(call.requestId);
    }
    if (page->redirectLocation()) {
        // The page's Location may be relative; it is resolved against the request target before it
        // is sent.
        return makeRedirect(http::status::found, resolveLocation(call.target, *page->redirectLocation()));
    }
    HttpResponse response = makeResponse(http::status::ok, page->takeBody(), "text/html; charset=utf-8");
    // Only component bodies get this policy; redirects and error pages do not.
    response.set("Content-Security-Policy", kComponentFramePolicy);
    return response;
}

}  // namespace garden::web
