#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "myhua/frame/store_engine.h"
#include "store/account_store.h"
#include "store/player_admin.h"

namespace garden::store {

// Which engine a connection string names, and what it points at.
struct ConnectionTarget {
    enum class Engine { Sqlite, PostgreSql } engine;
    std::string location;  // a file path for SQLite, the libpq connection string for PostgreSQL
};

// "sqlite:PATH" or a plain path name a SQLite file; "postgresql://..." or "postgres://..." name
// a PostgreSQL database. An empty string fails.
ConnectionTarget parseConnectionString(std::string_view connectionString);

// The engines this build has, picked by connection string.
class GardenStoreEngines final : public StoreEngines {
  public:
    std::unique_ptr<EngineConnection> connect(std::string_view connectionString) override;
};

// The operator's access to the same database. With create, a missing SQLite file is created.
std::unique_ptr<PlayerAdmin> openPlayerAdmin(std::string_view connectionString, bool create);

// The host's accounts in the same database. With create, a missing SQLite file is created.
std::unique_ptr<AccountStore> openAccountStore(std::string_view connectionString, bool create);

}  // namespace garden::store
