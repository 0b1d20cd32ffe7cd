#pragma once

#include <memory>
#include <vector>

#include "myhua/frame/component_services.h"
#include "myhua/frame/failure.h"
#include "myhua/frame/page_context.h"
#include "myhua/frame/resume.h"
#include "myhua/frame/value.h"

namespace garden {

// The flower-garden component. A page binds it (OnStartPage), calls one working operation and
// unbinds it (OnEndPage). Every operation returns a status: success, or the failure that stopped
// it; nothing thrown ever leaves an operation.
class myhua {
  public:
    explicit myhua(ComponentServices services);

    Status OnStartPage(std::shared_ptr<ScriptingContext> passedScriptingContext);
    Status OnEndPage();
    // The logged-in player's own garden: one action from the posted form, the growth tick, the drawing.
    Status dud();
    // Merges wpsl pieces of the item dova_wpname into the list dova_wpdata; all three are written
    // back, the merged list goes to result.
    Status add(Value& dova_wpdata, Value& dova_wpname, Value& wpsl, Value& result);
    // Another player's garden, read-only.
    Status show();

    const PageContext& page() const { return page_; }
    const ComponentServices& services() const { return services_; }
    // The steps that the last operation skipped under the skip-and-go-on rule, in order.
    const std::vector<SkippedStep>& skippedSteps() const { return skipped_; }

  private:
    ComponentServices services_;
    PageContext page_;
    std::vector<SkippedStep> skipped_;
};

}  // namespace garden
