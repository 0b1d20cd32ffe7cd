#include "myhua/frame/page_context.h"

#include <string>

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
