#include "myhua/myhua.h"

#include <utility>

namespace garden {

myhua::myhua(ComponentServices services) : services_(std::move(services)) {}

Status myhua::OnStartPage(std::shared_ptr<ScriptingContext> passedScriptingContext) {
    return stopAndReport([&] {
        // 1. Keep the passed scripting context, replacing whatever was held.
        page_.scriptingContext = std::move(passedScriptingContext);
        if (!page_.scriptingContext) {
            fail(error::kObjectNotSet, "Object variable not set: OnStartPage was given no scripting context");
        }
        // 2.-6. Ask it for the page's objects and hold each, in this order. A failure leaves the
        // ones taken so far in place and the later ones as they were.
        page_.application = page_.scriptingContext->application();
        page_.request = page_.scriptingContext->request();
        page_.response = page_.scriptingContext->response();
        page_.server = page_.scriptingContext->server();
        page_.session = page_.scriptingContext->session();
    });
}

Status myhua::OnEndPage() {
    return stopAndReport([&] {
        page_.scriptingContext.reset();
        page_.application.reset();
        page_.request.reset();
        page_.response.reset();
        page_.server.reset();
        page_.session.reset();
    });
}

}  // namespace garden
