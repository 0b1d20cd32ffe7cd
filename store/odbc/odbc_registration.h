#pragma once

#include "store/engine_registry.h"

namespace garden::store {

// ODBC: "Driver=...;..." and "DSN=...;..." strings go to the driver manager as they are, and
// "Provider=MSDASQL;..." (the data-access library's bridge to ODBC) with the provider part removed.
EngineRegistration odbcEngine();

}  // namespace garden::store
