#pragma once

#include <memory>
#include <string_view>

#include "myhua/frame/value.h"

namespace garden {

// The page engine's objects, as far as the component uses them. A host implements them;
// any call may fail by throwing a Failure.

class ApplicationObject {
  public:
    virtual ~ApplicationObject() = default;
    // Application.Value(key): empty when the application holds nothing under the key.
    virtual Value value(std::string_view key) = 0;
};

class SessionObject {
  public:
    virtual ~SessionObject() = default;
    // Session.Value(key): empty when the session holds nothing under the key.
    virtual Value value(std::string_view key) = 0;
};

class RequestObject {
  public:
    virtual ~RequestObject() = default;
    // Request.Form(name) and Request.QueryString(name): the field's text, empty when absent.
    virtual Value form(std::string_view name) = 0;
    virtual Value queryString(std::string_view name) = 0;
};

class ResponseObject {
  public:
    virtual ~ResponseObject() = default;
    // Appends the text to the body exactly as passed. After End or Redirect it reaches nobody.
    virtual void write(std::string_view text) = 0;
    // Finishes the response; the call returns and the caller goes on.
    virtual void end() = 0;
    // Sends the browser to url, relative to the requesting page; the call returns.
    virtual void redirect(std::string_view url) = 0;
};

class ServerObject {
  public:
    virtual ~ServerObject() = default;
};

// What the page engine hands to OnStartPage.
class ScriptingContext {
  public:
    virtual ~ScriptingContext() = default;
    virtual std::shared_ptr<ApplicationObject> application() = 0;
    virtual std::shared_ptr<RequestObject> request() = 0;
    virtual std::shared_ptr<ResponseObject> response() = 0;
    virtual std::shared_ptr<ServerObject> server() = 0;
    virtual std::shared_ptr<SessionObject> session() = 0;
};

}  // namespace garden
