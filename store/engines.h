#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "myhua/frame/store_engine.h"
#include "store/account_store.h"
#include "store/engine_registry.h"
#include "store/player_admin.h"
#include "store/write_queue.h"

namespace garden::store {

// The engines of a registry, by default those of this build (builtInEngines), picked by connection
// string: "sqlite:PATH" or a plain path name a SQLite file, "postgresql://..." or "postgres://..." a
// PostgreSQL database, ODBC key=value pairs ("Driver=...;...", "DSN=...;...", also behind
// "Provider=MSDASQL;") a database reached through unixODBC. A form no engine understands fails with
// error::kInvalidConnection and names the forms that are understood.
class GardenStoreEngines final : public StoreEngines {
  public:
    GardenStoreEngines() : registry_(builtInEngines()) {}
    explicit GardenStoreEngines(const EngineRegistry& registry) : registry_(registry) {}
    std::unique_ptr<EngineConnection> connect(std::string_view connectionString) override;

  private:
    const EngineRegistry& registry_;
};

// The operator's access to the same database. With create, a missing SQLite file is created (a
// PostgreSQL database must exist: the server's operator creates it).
std::unique_ptr<PlayerAdmin> openPlayerAdmin(std::string_view connectionString, bool create);

// The host's tables in the same database, on one connection: the accounts, the sessions, the purse
// and the copy (store/account_store.h); a caller keeps the one interface it uses, e.g.
// std::unique_ptr<AccountCopy>. With create, a missing SQLite file is created.
std::unique_ptr<AccountStore> openAccountStore(std::string_view connectionString, bool create);

// The database's one writer of this process, where its engine writes through one (SQLite);
// nothing where it does not. At most maxBatch jobs share a transaction; onBatch is told each
// batch's size.
std::unique_ptr<WriteQueue> openWriteQueue(std::string_view connectionString, std::size_t maxBatch,
                                           std::function<void(std::size_t)> onBatch);

}  // namespace garden::store
