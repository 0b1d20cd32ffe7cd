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
        : owned_(std::make_unique<SqliteDatabase>(path, /*create=*/false)),
          db_(*owned_),
          statements_(db_),
          gate_(writeGateFor(path)) {}
    // A connection on a handle its owner keeps open (a writer's, sqlite_writer.h), which must
    // outlive it. Inside the owner's batch a transaction is a savepoint of the batch's.
    explicit SqliteEngineConnection(SqliteDatabase& shared)
        : db_(shared), statements_(db_), gate_(writeGateFor(shared.path())) {}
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
    bool inTransaction() { return db_.inTransaction(); }
    // Ends the request's savepoint in a batch: kept, or rolled back first.
    void endRequest(bool keep);
    std::unique_ptr<SqliteDatabase> owned_;  // unless the handle is shared
    SqliteDatabase& db_;
    StatementCache statements_;  // finalized before the database closes
    std::shared_ptr<std::mutex> gate_;
    std::unique_lock<std::mutex> writing_;
    bool requestInBatch_ = false;  // a savepoint of a batch stands for the transaction
};

}  // namespace garden::store
