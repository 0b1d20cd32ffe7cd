/*
 * Turns a connection string into an opened engine object. Each entry point resolves the string to
 * an engine and a location, then calls that engine's factory with the location. The member uses
 * its own registry, while the free functions use builtInEngines().
 */
#include "store/engines.h"

namespace garden::store {

std::unique_ptr<EngineConnection> GardenStoreEngines::connect(std::string_view connectionString) {
    const ResolvedEngine target = registry_.resolve(connectionString);
    return target.engine->open.connect(target.location);
}

std::unique_ptr<PlayerAdmin> openPlayerAdmin(std::string_view connectionString, bool create) {
    const ResolvedEngine target = builtInEngines().resolve(connectionString);
    return target.engine->open.playerAdmin(target.location, create);
}

std::unique_ptr<AccountStore> openAccountStore(std::string_view connectionString, bool create) {
    const ResolvedEngine target = builtInEngines().resolve(connectionString);
    return target.engine->open.accountStore(target.location, create);
}

}  // namespace garden::store
