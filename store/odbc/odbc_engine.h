#pragma once

#include <memory>
#include <string>

#include "myhua/frame/store_engine.h"
#include "store/odbc/database_file_lock.h"
#include "store/odbc/odbc_connection.h"
#include "store/odbc/odbc_dialect.h"

namespace garden::store {

// The component's connection to a database reached through ODBC. It asks the driver what the
// database is and what it offers (SQLGetInfo) and runs each request in that database's dialect
// (OdbcDialect, dialectFor):
//
// SQLite: the driver manager stays in auto-commit mode and the transactions are SQLite's own, as
// in the SQLite engine: BEGIN IMMEDIATE takes the write lock before the request's first select,
// so two requests that change the file run one after the other; the file is switched to
// write-ahead logging, so a read transaction keeps one view while a writer commits. Other
// databases: auto-commit is switched off, a transaction runs at the strongest isolation the driver
// offers, and SQLEndTran ends each one; a write transaction's selects lock the rows they read
// where the database has row locks, and a file database without them (Access) takes the
// machine-wide lock of its file around each write transaction. Each statement inside a
// transaction runs under the database's own savepoint, where it has one, so a failing one fails
// alone. The component's texts reach the database as they are; the engine only adds to them.
class OdbcEngineConnection final : public EngineConnection {
  public:
    explicit OdbcEngineConnection(const std::string& connectionString);
    // A transaction left open is rolled back.
    ~OdbcEngineConnection() override;
    OdbcEngineConnection(const OdbcEngineConnection&) = delete;
    OdbcEngineConnection& operator=(const OdbcEngineConnection&) = delete;

    void begin(Transaction kind) override;
    void commit() override;
    void rollback() override;
    void execute(std::string_view sql) override;
    std::optional<StoreRow> selectFirstRow(std::string_view sql, int cursorType, int lockType) override;

    const OdbcDialect& dialect() const { return dialect_; }

    // How long a writer waits for another one's lock before it fails.
    static constexpr int kBusyTimeoutMs = 10000;

  private:
    void end(SQLSMALLINT completion);
    // Runs one statement under a savepoint when inside a transaction.
    template <class Run>
    auto guarded(Run run);
    OdbcDatabase db_;
    OdbcDialect dialect_;
    std::unique_ptr<DatabaseFileLock> fileLock_;
    bool inTransaction_ = false;
    bool writing_ = false;
};

// The dialect with a test's change, from the environment variable GARDEN_ODBC_TEST_DIALECT, for
// tests that show what each of the dialect's serializations is for: "no-row-lock" takes away the
// row lock; "deferred-file-lock" runs SQLite's write transactions deferred under the file lock, as
// for Access; "deferred" runs them deferred without it. Unset (always, outside such tests), the
// dialect stays as it is.
void applyTestDialectChange(OdbcDialect& dialect);

}  // namespace garden::store
