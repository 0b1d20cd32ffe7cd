#pragma once

#include "store/engine_registry.h"

namespace garden::store {

// PostgreSQL: a libpq URI, "postgresql://..." or "postgres://...", names a database.
EngineRegistration postgresEngine();

}  // namespace garden::store
