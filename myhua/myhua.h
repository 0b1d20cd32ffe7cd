#pragma once

#include <memory>
#include <vector>

#include "myhua/frame/clock.h"
#include "myhua/frame/failure.h"
#include "myhua/frame/page_context.h"
#include "myhua/frame/random_source.h"
#include "myhua/frame/resume.h"
#include "myhua/frame/store_engine.h"
#include "myhua/frame/value.h"

namespace garden {

// What the component is given by whoever creates it: the store engines, a clock and a random
// source. The page comes later, with OnStartPage.
struct ComponentServices {
    std::shared_ptr<StoreEngines> store;
    std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    std::shared_ptr<RandomSource> random = std::make_shared<SeededRandom>();
};

// The flower-garden component. A page binds it (OnStartPage), calls one working operation and
// unbinds it (OnEndPage). Every operation returns a status: success, or the failure that stopped it.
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
    // Runs an operation under stop-and-report: the first failure ends it and becomes its status.
    template <class Body>
    Status stopAndReport(Body&& body);

    ComponentServices services_;
    PageContext page_;
    std::vector<SkippedStep> skipped_;
    int depth_ = 0;  // operations running on this object: dud calls add while harvesting
};

template <class Body>
Status myhua::stopAndReport(Body&& body) {
    struct Depth {
        int& depth;
        ~Depth() { --depth; }
    } depth{++depth_};
    if (depth_ == 1) {
        skipped_.clear();
    }
    try {
        body();
        return Status::success();
    } catch (const Failure& failure) {
        return Status::failure(failure);
    } catch (const std::exception& e) {
        return Status::failure({error::kInternal, std::string("Internal error: ") + e.what()});
    }
}

}  // namespace garden
