// Which writer a database gets. Apart from the engines' other openers because only the host's
// build has the SQLite writer (the Windows component reaches its databases through ODBC alone).
#include "store/engines.h"
#include "store/sqlite/sqlite_registration.h"
#include "store/sqlite/sqlite_writer.h"

namespace garden::store {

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
