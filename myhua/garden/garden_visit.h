#pragma once

#include "myhua/frame/operation_call.h"

namespace garden {

// The garden visit (show): another player's garden, drawn read-only for the visitor. The
// visitor's name and the redirect of a visitor without one are stop-and-report, everything after
// them skip-and-go-on.
void visitGarden(const OperationCall& call);

}  // namespace garden
