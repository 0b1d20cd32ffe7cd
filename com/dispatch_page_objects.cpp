/*
 * Wraps the page engine's five page objects in the frame's ApplicationObject, RequestObject,
 * ResponseObject, ServerObject and SessionObject interfaces. Each accessor of
 * DispatchScriptingContext reads the named object from the context by late binding and wraps it in
 * a new holder that owns the returned reference. Every wrapper method forwards to late_call's
 * helpers, with its text as the one argument.
 */
#include "com/dispatch_page_objects.h"

#include <string>

#include "com/late_call.h"

namespace garden::com {

namespace {

// One page object held by reference.
class DispatchObject {
  public:
    // Adopts rather than borrows: getObjectMember already gives the caller a reference of its own,
    // which the ComRef releases when the wrapper dies.
    explicit DispatchObject(IDispatch* adopted) : object_(ComRef<IDispatch>::adopt(adopted)) {}

  protected:
    IDispatch* object() const { return object_.get(); }

  private:
    ComRef<IDispatch> object_;
};

Value textArgument(std::string_view text) {
    return Value::text(std::string(text));
}

class DispatchApplication final : public ApplicationObject, DispatchObject {
  public:
    using DispatchObject::DispatchObject;
    // Reads the default member with the key, as a script writes Application("key").
    Value value(std::string_view key) override { return getDefaultMember(object(), {textArgument(key)}); }
};

class DispatchSession final : public SessionObject, DispatchObject {
  public:
    using DispatchObject::DispatchObject;
    Value value(std::string_view key) override { return getDefaultMember(object(), {textArgument(key)}); }
};

class DispatchRequest final : public RequestObject, DispatchObject {
  public:
    using DispatchObject::DispatchObject;
    Value form(std::string_view name) override { return getMember(object(), "Form", {textArgument(name)}); }
    Value queryString(std::string_view name) override {
        return getMember(object(), "QueryString", {textArgument(name)});
    }
};

class DispatchResponse final : public ResponseObject, DispatchObject {
  public:
    using DispatchObject::DispatchObject;
    void write(std::string_view text) override { callMethod(object(), "Write", {textArgument(text)}); }
    void end() override { callMethod(object(), "End", {}); }
    void redirect(std::string_view url) override { callMethod(object(), "Redirect", {textArgument(url)}); }
};

// Holds the Server object but forwards no members.
class DispatchServer final : public ServerObject, DispatchObject {
  public:
    using DispatchObject::DispatchObject;
};

}  // namespace

// Each call reads Application again and returns a new wrapper; nothing is cached between calls.
std::shared_ptr<ApplicationObject> DispatchScriptingContext::application() {
    return std::make_shared<DispatchApplication>(getObjectMember(context_.get(), "Application"));
}

std::shared_ptr<RequestObject> DispatchScriptingContext::request() {
    return std::make_shared<DispatchRequest>(getObjectMember(context_.get(), "Request"));
}

std::shared_ptr<ResponseObject> DispatchScriptingContext::response() {
    return std::make_shared<DispatchResponse>(getObjectMember(context_.get(), "Response"));
}

std::shared_ptr<ServerObject> DispatchScriptingContext::server() {
    return std::make_shared<DispatchServer>(getObjectMember(context_.get(), "Server"));
}

std::shared_ptr<SessionObject> DispatchScriptingContext::session() {
    return std::make_shared<DispatchSession>(getObjectMember(context_.get(), "Session"));
}

}  // namespace garden::com
