#pragma once

#include "store/engine_registry.h"

namespace garden::store {

// SQLite: "sqlite:PATH" or a plain path names a database file.
EngineRegistration sqliteEngine();

}  // namespace garden::store
