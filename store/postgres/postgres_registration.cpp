/*
 * Registers the PostgreSQL engine: the URI schemes that select it, the form shown to users, and
 * three factories that each build a new PostgreSQL-backed object from the whole URI.
 */
#include "store/postgres/postgres_registration.h"

#include "store/postgres/postgres_accounts.h"
#include "store/postgres/postgres_admin.h"
#include "store/postgres/postgres_engine.h"

namespace garden::store {

EngineRegistration postgresEngine() {
    EngineRegistration engine;
    engine.name = "PostgreSQL";
    // Both prefixes libpq accepts select this engine, which matches the two spellings the forms
    // text shows.
    engine.schemes = {"postgresql", "postgres"};
    engine.keepScheme = true;
    engine.forms =
        "postgresql://[USER@]HOST[:PORT]/DATABASE[?PARAMETER=VALUE&...] (a libpq URI; "
        "postgres:// too)";
    // The database must exist: it is the server's to create (createdb), with or without create.
    engine.open.connect = [](const std::string& uri) -> std::unique_ptr<EngineConnection> {
        // Each call builds a separate PostgresEngineConnection with its own libpq connection.
        return std::make_unique<PostgresEngineConnection>(uri);
    };
    engine.open.playerAdmin = [](const std::string& uri, bool /*create*/) -> std::unique_ptr<PlayerAdmin> {
        return std::make_unique<PostgresPlayerAdmin>(uri);
    };
    engine.open.accountStore = [](const std::string& uri, bool /*create*/) -> std::unique_ptr<AccountStore> {
        return std::make_unique<PostgresAccountStore>(uri);
    };
    return engine;
}

}  // namespace garden::store
