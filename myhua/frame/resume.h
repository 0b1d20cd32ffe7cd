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
// Nothing is reported to the page; the skipped steps are kept for the host and for tests.
class Resume {
  public:
    explicit Resume(std::vector<SkippedStep>& skipped) : skipped_(skipped) {}

    template <class Step>
    void step(std::string_view name, Step&& body) {
        try {
            std::forward<Step>(body)();
        } catch (const Failure& failure) {
            skipped_.push_back({std::string(name), failure});
        }
    }

    template <class Test>
    bool test(std::string_view name, Test&& condition) {
        try {
            return std::forward<Test>(condition)();
        } catch (const Failure& failure) {
            skipped_.push_back({std::string(name), failure});
            return true;
        }
    }

  private:
    std::vector<SkippedStep>& skipped_;
};

}  // namespace garden
