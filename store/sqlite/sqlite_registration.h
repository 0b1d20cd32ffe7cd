#pragma once

#include <string_view>

#include "store/engine_registry.h"

namespace garden::store {

// The name under which the SQLite engine registers.
inline constexpr std::string_view kSqliteEngineName = "SQLite";

// SQLite: "sqlite:PATH" or a plain path names a database file.
EngineRegistration sqliteEngine();

}  // namespace garden::store
