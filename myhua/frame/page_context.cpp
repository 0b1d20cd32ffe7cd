/*
 * Holds the page objects taken from a scripting context and routes each page operation to one of
 * them through held, which fails with error 91 naming the object when it is not bound. bind must
 * come before the operations, and release drops them all.
 */
#include "myhua/frame/page_context.h"

#include <string>
#include <utility>

#include "myhua/frame/failure.h"

namespace garden {

namespace {

template <class T>
T& held(const std::shared_ptr<T>& object, const char* what) {
    if (!object) {
        fail(error::kObjectNotSet,
             std::string("Object variable not set: the page's ") + what + " object is not bound");
    }
    return *object;
}

}  // namespace

void PageContext::bind(std::shared_ptr<ScriptingContext> passedScriptingContext) {
    // 1. Keep the passed scripting context, replacing whatever was held.
    scriptingContext = std::move(passedScriptingContext);
    if (!scriptingContext) {
        fail(error::kObjectNotSet, "Object variable not set: OnStartPage was given no scripting context");
    }
    // 2.-6. Ask it for the page's objects and hold each, in this order.
    application = scriptingContext->application();
    request = scriptingContext->request();
    response = scriptingContext->response();
    server = scriptingContext->server();
    session = scriptingContext->session();
}

void PageContext::release() {
    scriptingContext.reset();
    application.reset();
    request.reset();
    response.reset();
    server.reset();
    session.reset();
}

// Each page operation checks only its own object, so a session lookup can succeed while Response
// is unbound.
Value PageContext::sessionValue(std::string_view key) const {
    return held(session, "Session").value(key);
}

Value PageContext::applicationValue(std::string_view key) const {
    return held(application, "Application").value(key);
}

Value PageContext::form(std::string_view name) const {
    return held(request, "Request").form(name);
}

Value PageContext::queryString(std::string_view name) const {
    return held(request, "Request").queryString(name);
}

void PageContext::write(std::string_view text) const {
    held(response, "Response").write(text);
}

void PageContext::end() const {
    held(response, "Response").end();
}

void PageContext::redirect(std::string_view url) const {
    held(response, "Response").redirect(url);
}

}  // namespace garden
