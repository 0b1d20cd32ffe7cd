#include "store/odbc/odbc_registration.h"

#include "myhua/frame/failure.h"
#include "store/odbc/odbc_admin.h"
#include "store/odbc/odbc_engine.h"
#include "store/odbc/provider_strings.h"

namespace garden::store {

EngineRegistration odbcEngine() {
    EngineRegistration engine;
    engine.name = "ODBC";
    engine.keywords = {"driver", "dsn", "filedsn"};
    engine.bridgeProviders = {"msdasql", "msdasql.1"};
    engine.forms =
        "an ODBC connection string (Driver={NAME};Database=...;... or DSN=NAME;...), also behind "
        "Provider=MSDASQL;, or one of the OLE DB forms " +
        std::string(kProviderForms);
    // The OLE DB providers of Access and SQL Server: their vendors' ODBC drivers reach the same
    // databases.
    engine.fromProvider = odbcStringForProvider;
    engine.open.connect = [](const std::string& location) -> std::unique_ptr<EngineConnection> {
        return std::make_unique<OdbcEngineConnection>(location);
    };
    engine.open.playerAdmin = [](const std::string& location,
                                 bool /*create*/) -> std::unique_ptr<PlayerAdmin> {
        // Whether a missing database is created is up to the driver and its options.
        return std::make_unique<OdbcPlayerAdmin>(location);
    };
    engine.open.accountStore = [](const std::string&, bool) -> std::unique_ptr<AccountStore> {
        fail(error::kActionNotSupported,
             "The web host keeps its accounts and sessions in SQLite or PostgreSQL: serve the garden with "
             "--db "
             "sqlite:PATH or --db postgresql://...");
    };
    return engine;
}

}  // namespace garden::store
