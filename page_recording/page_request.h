#pragma once

#include <memory>
#include <vector>

#include "myhua/myhua.h"
#include "page_recording/recorded_page.h"

namespace garden::page_recording {

enum class PageOperation { Dud, Show };

// How one page request went: the operation's status and the steps it skipped. The response
// itself stays in the page.
struct PageOutcome {
    Status status = Status::success();
    std::vector<SkippedStep> skipped;

    // Whether the request met a transaction conflict (Failure::conflict), in the failure that
    // stopped it or in a step it skipped: the database kept nothing of its transaction, and the
    // same request started again on a fresh page may well go through.
    bool metConflict() const;
};

// Runs one page request as the page engine does: a new component, OnStartPage, the operation,
// OnEndPage. The first failing call decides the status.
PageOutcome runPage(const ComponentServices& services, const std::shared_ptr<RecordedPage>& page,
                    PageOperation operation);

}  // namespace garden::page_recording
