#pragma once

#include <vector>

#include "myhua/frame/component_services.h"
#include "myhua/frame/page_context.h"
#include "myhua/frame/resume.h"

namespace garden {

// What one working operation works with: the page it is bound to, the services it was created
// with, and the list that keeps the steps it skips.
struct OperationCall {
    const PageContext& page;
    const ComponentServices& services;
    std::vector<SkippedStep>& skipped;
};

}  // namespace garden
