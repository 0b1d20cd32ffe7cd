#include "store/engines.h"

#include "myhua/frame/failure.h"
#include "store/sqlite/sqlite_accounts.h"
#include "store/sqlite/sqlite_admin.h"
#include "store/sqlite/sqlite_engine.h"

namespace garden::store {

namespace {

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

[[noreturn]] void noPostgreSql() {
    fail(error::kInvalidConnection,
         "This build has no PostgreSQL engine: use a SQLite file (sqlite:PATH or a plain path)");
}

}  // namespace

ConnectionTarget parseConnectionString(std::string_view connectionString) {
    if (connectionString.empty()) {
        fail(error::kInvalidConnection, "Empty connection string: give a SQLite path (sqlite:PATH or PATH)");
    }
    if (startsWith(connectionString, "postgresql://") || startsWith(connectionString, "postgres://")) {
        return {ConnectionTarget::Engine::PostgreSql, std::string(connectionString)};
    }
    if (startsWith(connectionString, "sqlite:")) {
        connectionString.remove_prefix(7);
        if (connectionString.empty()) {
            fail(error::kInvalidConnection, "The connection string sqlite: names no file");
        }
    }
    return {ConnectionTarget::Engine::Sqlite, std::string(connectionString)};
}

std::unique_ptr<EngineConnection> GardenStoreEngines::connect(std::string_view connectionString) {
    const ConnectionTarget target = parseConnectionString(connectionString);
    if (target.engine == ConnectionTarget::Engine::PostgreSql) {
        noPostgreSql();
    }
    return std::make_unique<SqliteEngineConnection>(target.location);
}

std::unique_ptr<PlayerAdmin> openPlayerAdmin(std::string_view connectionString, bool create) {
    const ConnectionTarget target = parseConnectionString(connectionString);
    if (target.engine == ConnectionTarget::Engine::PostgreSql) {
        noPostgreSql();
    }
    return std::make_unique<SqlitePlayerAdmin>(target.location, create);
}

std::unique_ptr<AccountStore> openAccountStore(std::string_view connectionString, bool create) {
    const ConnectionTarget target = parseConnectionString(connectionString);
    if (target.engine == ConnectionTarget::Engine::PostgreSql) {
        noPostgreSql();
    }
    return std::make_unique<SqliteAccountStore>(target.location, create);
}

}  // namespace garden::store
