#include "store/odbc/odbc_engine.h"

#include "myhua/frame/failure.h"
#include "store/odbc/odbc_api.h"

namespace garden::store {

OdbcEngineConnection::OdbcEngineConnection(const std::string& connectionString) : db_(connectionString) {
    sqlite_ = db_.productName() == "SQLite";
    if (sqlite_) {
        db_.run("PRAGMA journal_mode=WAL");
        db_.run("PRAGMA busy_timeout=" + std::to_string(kBusyTimeoutMs));
    }
}

OdbcEngineConnection::~OdbcEngineConnection() {
    if (inTransaction_) {
        try {
            rollback();
        } catch (const Failure&) {
            // Disconnecting rolls back all the same.
        }
    }
}

void OdbcEngineConnection::begin(Transaction kind) {
    if (sqlite_) {
        db_.run(kind == Transaction::Write ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
    } else {
        const auto isolation = kind == Transaction::Write ? SQL_TXN_SERIALIZABLE : SQL_TXN_REPEATABLE_READ;
        SQLRETURN rc = SQLSetConnectAttr(db_.handle(), SQL_ATTR_TXN_ISOLATION, attributeValue(isolation), 0);
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
            db_.failWith(SQL_HANDLE_DBC, db_.handle(), "setting the isolation of a transaction");
        }
        rc = SQLSetConnectAttr(db_.handle(), SQL_ATTR_AUTOCOMMIT, attributeValue(SQL_AUTOCOMMIT_OFF), 0);
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
            db_.failWith(SQL_HANDLE_DBC, db_.handle(), "starting a transaction");
        }
    }
    inTransaction_ = true;
}

void OdbcEngineConnection::end(SQLSMALLINT completion) {
    if (!inTransaction_) {
        return;
    }
    inTransaction_ = false;
    if (sqlite_) {
        db_.run(completion == SQL_COMMIT ? "COMMIT" : "ROLLBACK");
        return;
    }
    const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, db_.handle(), completion);
    SQLSetConnectAttr(db_.handle(), SQL_ATTR_AUTOCOMMIT, attributeValue(SQL_AUTOCOMMIT_ON), 0);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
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
    if (!inTransaction_) {
        return run();
    }
    db_.run("SAVEPOINT garden_statement");
    try {
        auto result = run();
        db_.run("RELEASE SAVEPOINT garden_statement");
        return result;
    } catch (const Failure&) {
        db_.run("ROLLBACK TO SAVEPOINT garden_statement");
        db_.run("RELEASE SAVEPOINT garden_statement");
        throw;
    }
}

void OdbcEngineConnection::execute(std::string_view sql) {
    guarded([&] {
        OdbcStatement statement(db_);
        statement.execute(sql);
        return true;
    });
}

std::optional<StoreRow> OdbcEngineConnection::selectFirstRow(std::string_view sql, int /*cursorType*/,
                                                             int /*lockType*/) {
    // The transaction gives every select of a request the same view; cursor and lock numbers
    // change nothing for a row that is read once.
    return guarded([&]() -> std::optional<StoreRow> {
        OdbcStatement statement(db_);
        statement.execute(sql);
        const int columns = statement.columnCount();
        if (columns == 0 || !statement.fetch()) {
            return std::nullopt;
        }
        StoreRow row;
        row.columns.reserve(static_cast<std::size_t>(columns));
        for (int i = 0; i < columns; ++i) {
            row.columns.emplace_back(statement.columnName(i), statement.column(i));
        }
        return row;
    });
}

}  // namespace garden::store
