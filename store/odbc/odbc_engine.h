#pragma once

#include <string>

#include "myhua/frame/store_engine.h"
#include "store/odbc/odbc_connection.h"

namespace garden::store {

// The component's connection to a database reached through ODBC.
//
// SQLite (the driver names its product "SQLite"): the driver manager stays in auto-commit mode
// and the transactions are SQLite's own, as in the SQLite engine: BEGIN IMMEDIATE takes the write
// lock before the request's first select, so two requests that change the file run one after
// the other; the file is switched to write-ahead logging, so a read transaction keeps one view
// while a writer commits. Other databases: auto-commit is switched off, a write transaction runs
// serializable, and SQLEndTran ends each one. In both, each statement inside a transaction runs
// under a savepoint, so a failing one fails alone.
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

    // How long a writer waits for another one's lock before it fails.
    static constexpr int kBusyTimeoutMs = 10000;

  private:
    void end(SQLSMALLINT completion);
    // Runs one statement under a savepoint when inside a transaction.
    template <class Run>
    auto guarded(Run run);
    OdbcDatabase db_;
    bool sqlite_ = false;
    bool inTransaction_ = false;
};

}  // namespace garden::store
