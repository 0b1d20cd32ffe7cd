// The engines of the COM server: databases reached through ODBC, the platform's data-access
// interface. (There is no SQLite library for this platform's build; its ODBC driver reaches
// SQLite files.)

#include "store/engine_registry.h"
#include "store/odbc/odbc_registration.h"

namespace garden::store {

const EngineRegistry& builtInEngines() {
    static const EngineRegistry registry = [] {
        EngineRegistry r;
        r.add(odbcEngine());
        return r;
    }();
    return registry;
}

}  // namespace garden::store
