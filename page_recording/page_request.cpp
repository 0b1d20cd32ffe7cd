#include "page_recording/page_request.h"

#include <algorithm>

namespace garden::page_recording {

bool PageOutcome::metConflict() const {
    return status.conflict() || std::any_of(skipped.begin(), skipped.end(),
                                            [](const SkippedStep& s) { return s.failure.conflict; });
}

PageOutcome runPage(const ComponentServices& services, const std::shared_ptr<RecordedPage>& page,
                    PageOperation operation) {
    myhua component(services);
    PageOutcome outcome;
    outcome.status = component.OnStartPage(page);
    if (!outcome.status.ok()) {
        return outcome;
    }
    outcome.status = operation == PageOperation::Dud ? component.dud() : component.show();
    outcome.skipped = component.skippedSteps();
    const Status ended = component.OnEndPage();
    if (outcome.status.ok()) {
        outcome.status = ended;
    }
    return outcome;
}

}  // namespace garden::page_recording
