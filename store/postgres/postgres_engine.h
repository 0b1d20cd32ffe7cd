#pragma once

#include <optional>
#include <string>

#include "myhua/frame/store_engine.h"
#include "store/postgres/postgres_connection.h"

namespace garden::store {

// The component's connection to a PostgreSQL database.
//
// Write transactions run at READ COMMITTED, and each select in one reads its row FOR UPDATE:
// the request's first select of a player's row locks that row until the commit, so two requests
// of one player run one after the other on every host, while requests of other players never
// wait for them. A waiting writer gives up after the lock timeout (10 s) with error::kDatabase.
// Read transactions are REPEATABLE READ READ ONLY: one snapshot for every select.
//
// Inside a transaction each statement runs under its own savepoint, so a failing one fails
// alone. A serialization failure or a deadlock is different: the database has given up the whole
// transaction, so the connection rolls it back, and it and every later statement and the commit
// fail with a transaction conflict (a Failure marked conflict) until the transaction ends: nothing of the
// request is kept, and the caller may start it again.
//
// A transaction's BEGIN goes to the server with its first statement, in the same round trip; a
// transaction without statements sends nothing.
//
// A connection whose server went away (a restart, an ended backend) connects again when the
// next transaction begins; the request that met the loss fails with error::kDatabase.
class PostgresEngineConnection final : public EngineConnection {
  public:
    explicit PostgresEngineConnection(const std::string& connectionString) : db_(connectionString) {}

    void begin(Transaction kind) override;
    void commit() override;
    void rollback() override;
    void execute(std::string_view sql) override;
    std::optional<StoreRow> selectFirstRow(std::string_view sql, int cursorType, int lockType) override;

  private:
    // Runs one statement under a savepoint inside a transaction; the result, or a failure.
    PgResult guarded(std::string_view sql, std::string_view shown);
    [[noreturn]] void failConflicted(std::string_view sql);
    std::optional<Transaction> open_;
    // The BEGIN of the open transaction while it waits for the transaction's first statement.
    const char* pendingBegin_ = nullptr;
    // The description of the conflict that doomed the open transaction, if one did.
    std::optional<std::string> conflict_;
    PostgresDatabase db_;
};

// The text a select of a write transaction is sent as: the same select, reading its rows FOR
// UPDATE; a text that is no plain select (or says FOR ... already) as it is.
std::string lockingSelect(std::string_view sql);

}  // namespace garden::store
