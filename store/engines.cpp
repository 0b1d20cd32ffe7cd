#include "store/engines.h"

#include "store/sqlite/sqlite_registration.h"
#include "store/sqlite/sqlite_writer.h"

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

std::unique_ptr<WriteQueue> openWriteQueue(std::string_view connectionString, std::size_t maxBatch,
                                           std::function<void(std::size_t)> onBatch) {
    const ResolvedEngine target = builtInEngines().resolve(connectionString);
    if (target.engine->name != kSqliteEngineName) {
        return nullptr;  // a database server's writers meet in the server
    }
    return std::make_unique<SqliteWriter>(target.location,
                                          SqliteWriter::Options{maxBatch, std::move(onBatch)});
}

}  // namespace garden::store
