#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "myhua/frame/store_engine.h"
#include "store/sqlite/sqlite_database.h"
#include "store/sqlite/statement_cache.h"
#include "store/sqlite/write_gate.h"

namespace garden::store {

// The component's connection to a SQLite file. A write transaction is BEGIN IMMEDIATE, so the
// write lock is taken before the request's first select and two requests that change the same
// file run one after the other, in one process or several. Inside a transaction each statement
// runs under its own savepoint, so a failing one fails alone. Writers of one process first queue on
// the file's write gate. Statements stay prepared for the connection's life (statement_cache.h).
class SqliteEngineConnection final : public EngineConnection {
  public:
    explicit SqliteEngineConnection(const std::string& path)
        : db_(path, /*create=*/false), statements_(db_), gate_(writeGateFor(path)) {}
    // A transaction left open is rolled back before the write gate opens, so the next writer
    // of the process finds SQLite's write lock free instead of waiting on it.
    ~SqliteEngineConnection() override;
    SqliteEngineConnection(const SqliteEngineConnection&) = delete;
    SqliteEngineConnection& operator=(const SqliteEngineConnection&) = delete;

    void begin(Transaction kind) override;
    void commit() override;
    void rollback() override;
    void execute(std::string_view sql) override;
    std::optional<StoreRow> selectFirstRow(std::string_view sql, int cursorType, int lockType) override;

  private:
    bool inTransaction() { return sqlite3_get_autocommit(db_.handle()) == 0; }
    SqliteDatabase db_;
    StatementCache statements_;  // finalized before the database closes
    std::shared_ptr<std::mutex> gate_;
    std::unique_lock<std::mutex> writing_;
};

}  // namespace garden::store
