#pragma once

#include <mutex>

#include "store/sqlite/sqlite_database.h"

namespace garden::store {

// A write transaction of the garden's own tools (accounts, sessions, the player admin): it takes
// the file's write gate (write_gate.h) first, as the component's connections do, then begins with
// BEGIN IMMEDIATE, and rolls back unless committed. The gate is held until it ends. On a handle in a
// writer's batch it is a savepoint of the batch's transaction instead, and takes no gate.
class SqliteWriteTransaction {
  public:
    SqliteWriteTransaction(SqliteDatabase& db, std::mutex& writeGate);
    ~SqliteWriteTransaction();
    SqliteWriteTransaction(const SqliteWriteTransaction&) = delete;
    SqliteWriteTransaction& operator=(const SqliteWriteTransaction&) = delete;

    void commit();

  private:
    SqliteDatabase& db_;
    std::unique_lock<std::mutex> gate_;
    bool committed_ = false;
    bool inBatch_ = false;
};

}  // namespace garden::store
