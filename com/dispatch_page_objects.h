#pragma once

#include <oaidl.h>

#include <memory>

#include "com/com_ref.h"
#include "myhua/frame/page_objects.h"

namespace garden::com {

// The page engine's scripting context, reached by late binding: it hands out the page's
// Application, Request, Response, Server and Session objects, which the component then uses as
// a page script would (Session("key"), Request.Form("name"), Response.Write text, ...).
class DispatchScriptingContext final : public ScriptingContext {
  public:
    explicit DispatchScriptingContext(IDispatch* context) : context_(ComRef<IDispatch>::borrow(context)) {}

    std::shared_ptr<ApplicationObject> application() override;
    std::shared_ptr<RequestObject> request() override;
    std::shared_ptr<ResponseObject> response() override;
    std::shared_ptr<ServerObject> server() override;
    std::shared_ptr<SessionObject> session() override;

  private:
    ComRef<IDispatch> context_;
};

}  // namespace garden::com
