// The engines of the garden's own programs: SQLite files, PostgreSQL databases, and databases
// reached through ODBC.

#include "store/engine_registry.h"
#include "store/odbc/odbc_registration.h"
#include "store/postgres/postgres_registration.h"
#include "store/sqlite/sqlite_registration.h"

namespace garden::store {

const EngineRegistry& builtInEngines() {
    static const EngineRegistry registry = [] {
        EngineRegistry r;
        r.add(sqliteEngine());
        r.add(odbcEngine());
        r.add(postgresEngine());
        return r;
    }();
    return registry;
}

}  // namespace garden::store
