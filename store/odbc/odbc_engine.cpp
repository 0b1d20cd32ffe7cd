/*
 * Runs the component's statements over one ODBC connection, following the dialect taken from the
 * driver when it is built. begin opens a read or write transaction, taking the machine-wide file
 * lock first where the dialect asks for it. commit and rollback both go through end, which
 * finishes the transaction and releases that lock on every path. Inside a transaction, execute and
 * selectFirstRow run each statement under a savepoint so that a failing statement is undone alone,
 * and a write transaction's select gets the dialect's row lock. The inTransaction_ and writing_
 * flags, set by begin and cleared by end, decide both.
 */
#include "store/odbc/odbc_engine.h"

#include <cstdlib>
#include <string_view>

#include "myhua/frame/failure.h"
#include "store/odbc/odbc_api.h"

namespace garden::store {

namespace {

// One fixed name is enough, since each guarded statement releases or rolls back its savepoint
// before the next one is made.
constexpr std::string_view kSavepoint = "garden_statement";

DriverFacts driverFacts(OdbcDatabase& db) {
    DriverFacts facts;
    facts.dbmsName = db.productName();
    SQLUSMALLINT capable = SQL_TC_NONE;
    // A driver that cannot answer keeps SQL_TC_NONE, so dialectFor treats it as having no
    // transactions.
    if (SQL_SUCCEEDED(odbcNumberInfo(db.handle(), SQL_TXN_CAPABLE, &capable, sizeof capable))) {
        facts.transactionCapable = capable;
    }
    SQLUINTEGER options = 0;
    // Left unanswered, the mask stays 0 and begin sets no isolation.
    if (SQL_SUCCEEDED(odbcNumberInfo(db.handle(), SQL_TXN_ISOLATION_OPTION, &options, sizeof options))) {
        facts.isolationOptions = options;
    }
    return facts;
}

}  // namespace

void applyTestDialectChange(OdbcDialect& dialect) {
    // An unset or unknown value leaves the dialect as it is; the two deferred values act only with
    // SQLite's own transactions.
    const char* change = std::getenv("GARDEN_ODBC_TEST_DIALECT");  // NOLINT(concurrency-mt-unsafe): read only
    if (change == nullptr) {
        return;
    }
    const std::string_view c = change;
    if (c == "no-row-lock") {
        dialect.rowLock = OdbcDialect::RowLock::None;
    } else if (c == "deferred-file-lock" && dialect.sqliteTransactions) {
        dialect.sqliteImmediateWrites = false;
        dialect.fileLock = true;
    } else if (c == "deferred" && dialect.sqliteTransactions) {
        dialect.sqliteImmediateWrites = false;
    }
}

OdbcEngineConnection::OdbcEngineConnection(const std::string& connectionString)
    : db_(connectionString), dialect_(dialectFor(driverFacts(db_))) {
    applyTestDialectChange(dialect_);
    if (dialect_.sqliteTransactions) {
        // WAL lets readers go on reading while a writer works, and busy_timeout makes a locked
        // database wait up to kBusyTimeoutMs before failing.
        db_.run("PRAGMA journal_mode=WAL");
        db_.run("PRAGMA busy_timeout=" + std::to_string(kBusyTimeoutMs));
    }
    if (dialect_.fileLock) {
        // The lock needs a file name from the connection string itself; a data source name alone
        // gives none, hence the failure.
        const std::optional<std::string> file = databaseFileOf(connectionString);
        if (!file) {
            fail(error::kInvalidConnection,
                 "The database (" + dialect_.name +
                     ") is a file whose driver locks no rows, so that its writers are serialized by a lock "
                     "on the file; but the connection string names no file: name it with DBQ= (or "
                     "Database=) rather than through a data source");
        }
        fileLock_ = std::make_unique<DatabaseFileLock>(*file);
    }
}

OdbcEngineConnection::~OdbcEngineConnection() {
    // Only a transaction still open is rolled back; a failing rollback is swallowed so that the
    // destructor does not throw.
    if (inTransaction_) {
        try {
            rollback();
        } catch (const Failure&) {
            // Disconnecting rolls back all the same.
        }
    }
}

void OdbcEngineConnection::begin(Transaction kind) {
    const bool write = kind == Transaction::Write;
    // The file lock is taken before the transaction starts, so that write transactions on this
    // machine queue one after another.
    if (write && fileLock_) {
        fileLock_->lock(kBusyTimeoutMs);
    }
    try {
        if (dialect_.sqliteTransactions) {
            db_.run(write && dialect_.sqliteImmediateWrites ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
        } else if (dialect_.transactions) {
            // The isolation is set while auto-commit is still on, before the transaction opens.
            const std::uint32_t isolation = write ? dialect_.writeIsolation : dialect_.isolation;
            if (isolation != 0) {
                const SQLRETURN rc =
                    SQLSetConnectAttr(db_.handle(), SQL_ATTR_TXN_ISOLATION, attributeValue(isolation), 0);
                if (!SQL_SUCCEEDED(rc)) {
                    db_.failWith(SQL_HANDLE_DBC, db_.handle(), "setting the isolation of a transaction");
                }
            }
            const SQLRETURN rc =
                SQLSetConnectAttr(db_.handle(), SQL_ATTR_AUTOCOMMIT, attributeValue(SQL_AUTOCOMMIT_OFF), 0);
            if (!SQL_SUCCEEDED(rc)) {
                db_.failWith(SQL_HANDLE_DBC, db_.handle(), "starting a transaction");
            }
        }
    } catch (const Failure&) {
        // A failed start releases the file lock, so no transaction that never began holds it.
        if (fileLock_) {
            fileLock_->unlock();
        }
        throw;
    }
    // The flags change only once the start has succeeded.
    inTransaction_ = true;
    writing_ = write;
}

void OdbcEngineConnection::end(SQLSMALLINT completion) {
    if (!inTransaction_) {
        return;
    }
    // Cleared first, so a failing commit leaves no open transaction for the destructor to roll
    // back again.
    inTransaction_ = false;
    writing_ = false;
    // Unlock releases the file lock on every way out of end, a thrown failure included.
    struct Unlock {
        DatabaseFileLock* lock;
        ~Unlock() {
            if (lock != nullptr) {
                lock->unlock();
            }
        }
    } unlock{fileLock_.get()};
    if (dialect_.sqliteTransactions) {
        db_.run(completion == SQL_COMMIT ? "COMMIT" : "ROLLBACK");
        return;
    }
    if (!dialect_.transactions) {
        return;
    }
    const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, db_.handle(), completion);
    // Auto-commit comes back on even when ending failed, so statements outside a transaction
    // commit alone again.
    SQLSetConnectAttr(db_.handle(), SQL_ATTR_AUTOCOMMIT, attributeValue(SQL_AUTOCOMMIT_ON), 0);
    if (!SQL_SUCCEEDED(rc)) {
        db_.failWith(SQL_HANDLE_DBC, db_.handle(), completion == SQL_COMMIT ? "committing" : "rolling back");
    }
}

void OdbcEngineConnection::commit() {
    end(SQL_COMMIT);
}

void OdbcEngineConnection::rollback() {
    end(SQL_ROLLBACK);
}

template <class Run>
auto OdbcEngineConnection::guarded(Run run) {
    // Outside a transaction, or where the engine undoes a failed statement itself, the statement
    // runs without a savepoint.
    if (!inTransaction_ || dialect_.savepoints == OdbcDialect::Savepoints::None) {
        return run();
    }
    db_.run(dialect_.savepointStatement(kSavepoint));
    const std::string release = dialect_.releaseSavepointStatement(kSavepoint);
    try {
        auto result = run();
        if (!release.empty()) {
            db_.run(release);
        }
        return result;
    } catch (const Failure&) {
        // Rolling back to the savepoint undoes only this statement's changes; the transaction
        // stays usable and the failure is passed on.
        db_.run(dialect_.rollbackToSavepointStatement(kSavepoint));
        if (!release.empty()) {
            db_.run(release);
        }
        throw;
    }
}

void OdbcEngineConnection::execute(std::string_view sql) {
    guarded([&] {
        OdbcStatement statement(db_);
        statement.execute(sql);
        // The value exists only because guarded keeps run()'s result in a variable, which a void
        // call cannot fill.
        return true;
    });
}

std::optional<StoreRow> OdbcEngineConnection::selectFirstRow(std::string_view sql, int /*cursorType*/,
                                                             int /*lockType*/) {
    // The transaction gives every select of a request the same view; a write transaction's select
    // holds the rows it reads where the database locks rows. Cursor and lock numbers change
    // nothing for a row that is read once.
    const std::string text = writing_ ? dialect_.lockingSelect(sql) : std::string(sql);
    return guarded([&]() -> std::optional<StoreRow> {
        OdbcStatement statement(db_);
        statement.execute(text);
        const int columns = statement.columnCount();
        // No columns means the statement gave no result set; only the first row is read, and the
        // rest go with the statement.
        if (columns == 0 || !statement.fetch()) {
            return std::nullopt;
        }
        StoreRow row;
        row.columns.reserve(static_cast<std::size_t>(columns));
        for (int i = 0; i < columns; ++i) {
            // Each column's name and value are read from the current row, numbered from 0.
            row.columns.emplace_back(statement.columnName(i), statement.column(i));
        }
        return row;
    });
}

}  // namespace garden::store
