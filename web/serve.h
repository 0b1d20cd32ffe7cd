#pragma once

#include <cstdio>

#include "web/serve_options.h"

namespace garden::web {

// Runs the garden host until SIGINT or SIGTERM: creates the tables when they are missing, listens,
// prints where to open the garden, and on the signal finishes the requests in flight; a second
// signal stops at once.
int serve(const ServeOptions& options, std::FILE* out);

}  // namespace garden::web
