/*
 * Builds the registry entry for the SQLite engine: its name, the "sqlite" scheme and plain paths
 * it accepts, factories that open a component connection, a player admin or an account store on a
 * path, and the backup and restore functions.
 */
#include "store/sqlite/sqlite_registration.h"

#include "store/sqlite/sqlite_accounts.h"
#include "store/sqlite/sqlite_admin.h"
#include "store/sqlite/sqlite_backup.h"
#include "store/sqlite/sqlite_engine.h"

namespace garden::store {

EngineRegistration sqliteEngine() {
    EngineRegistration engine;
    engine.name = std::string(kSqliteEngineName);
    engine.schemes = {"sqlite"};
    engine.plainPaths = true;
    engine.forms = "sqlite:PATH or a plain file path";
    // A component connection opens its own handle and never creates the file; the admin and the
    // account store take create from their caller.
    engine.open.connect = [](const std::string& path) -> std::unique_ptr<EngineConnection> {
        return std::make_unique<SqliteEngineConnection>(path);
    };
    engine.open.playerAdmin = [](const std::string& path, bool create) -> std::unique_ptr<PlayerAdmin> {
        return std::make_unique<SqlitePlayerAdmin>(path, create);
    };
    engine.open.accountStore = [](const std::string& path, bool create) -> std::unique_ptr<AccountStore> {
        return std::make_unique<SqliteAccountStore>(path, create);
    };
    engine.open.backup.backup = backupSqlite;
    engine.open.backup.restore = restoreSqlite;
    return engine;
}

}  // namespace garden::store
