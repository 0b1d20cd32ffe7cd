#pragma once

#include <string>

namespace garden::web {

// A short id for one request whose trouble the operator may be asked about: eight hex digits,
// drawn at random. The page shows the id; the log holds it with the detail.
std::string newRequestId();

}  // namespace garden::web
