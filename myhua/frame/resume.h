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

// A step's name made of a fixed head and a tail or a number ("view: bed " and 3), joined only
// when the step fails: the roads that name steps this way build no text while all goes well.
class StepName {
  public:
    StepName(std::string_view head, std::string_view tail) : head_(head), tail_(tail) {}
    StepName(std::string_view head, int number) : head_(head), number_(number), numbered_(true) {}
    std::string joined() const {
        return std::string(head_) + (numbered_ ? std::to_string(number_) : std::string(tail_));
    }

  private:
    std::string_view head_;
    std::string_view tail_;
    int number_ = 0;
    bool numbered_ = false;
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

    template <class Step>
    void step(const StepName& name, Step&& body) {
        try {
            std::forward<Step>(body)();
        } catch (...) {
            skipped_.push_back({name.joined(), failureInFlight()});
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
