#pragma once

#include <memory>
#include <string_view>

#include "myhua/frame/page_objects.h"
#include "myhua/frame/value.h"

namespace garden {

// The component's view of its page: the six references it holds between OnStartPage and
// OnEndPage, and the seven page operations the roads use. Any operation whose page object is
// not held fails with "object variable not set".
class PageContext {
  public:
    // Keeps the scripting context and asks it for the page's objects, in the order the page
    // engine binds them. A failure leaves the ones taken so far in place and the later ones as
    // they were; an empty context fails with "object variable not set".
    void bind(std::shared_ptr<ScriptingContext> passedScriptingContext);
    // Drops every reference.
    void release();

    Value sessionValue(std::string_view key) const;
    Value applicationValue(std::string_view key) const;
    Value form(std::string_view name) const;
    Value queryString(std::string_view name) const;
    void write(std::string_view text) const;
    void end() const;
    void redirect(std::string_view url) const;

    // The six references, in the order the page binds them.
    std::shared_ptr<ScriptingContext> scriptingContext;
    std::shared_ptr<ApplicationObject> application;
    std::shared_ptr<RequestObject> request;
    std::shared_ptr<ResponseObject> response;
    std::shared_ptr<ServerObject> server;
    std::shared_ptr<SessionObject> session;
};

}  // namespace garden
