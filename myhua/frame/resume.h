#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "myhua/frame/failure.h"

namespace garden {

// A step that failed and was passed over under the skip-and-go-on rule.
struct SkippedStep {
    std::string step;
    Failure failure;
};

// The skip-and-go-on regime. Every guarded step of a road goes through `step` or `test`:
//  - a step that fails is skipped; whatever it would have assigned keeps its old value,
//    so a step assigns only inside its own body;
//  - a test whose evaluation fails counts as holding, so the steps it guards run.
// Whatever a step throws is a failure of that step, never of the whole operation. Nothing is
// reported to the page; the skipped steps are kept for the host and for tests.
class Resume {
  public:
    explicit Resume(std::vector<SkippedStep>& skipped) : skipped_(skipped) {}

    template <class Step>
    void step(std::string_view name, Step&& body) {
        try {
            std::forward<Step>(body)();
        } catch (...) {
            skipped_.push_back({std::string(name), failureInFlight()});
        }
    }

    template <class Test>
    bool test(std::string_view name, Test&& condition) {
        try {
            return std::forward<Test>(condition)();
        } catch (...) {
            skipped_.push_back({std::string(name), failureInFlight()});
            return true;
        }
    }

  private:
    std::vector<SkippedStep>& skipped_;
};

// The stop-and-report regime around a whole operation: the first failure that leaves the body
// ends the operation and becomes its status. Nothing thrown ever leaves it.
template <class Body>
Status stopAndReport(Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
        return Status::success();
    } catch (...) {
        return Status::failure(failureInFlight());
    }
}

}  // namespace garden
