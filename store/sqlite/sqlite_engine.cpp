#include "store/sqlite/sqlite_engine.h"

#include "myhua/frame/failure.h"

namespace garden::store {

SqliteEngineConnection::~SqliteEngineConnection() {
    if (requestInBatch_) {
        try {
            endRequest(/*keep=*/false);
        } catch (const Failure&) {
            // The batch's owner rolls back what it cannot keep.
        }
        return;
    }
    if (owned_ && inTransaction()) {
        try {
            statements_.run("ROLLBACK");
        } catch (const Failure&) {
            // Closing the handle rolls back all the same.
        }
    }
}

void SqliteEngineConnection::endRequest(bool keep) {
    requestInBatch_ = false;
    if (!inTransaction()) {
        return;  // the database gave up the batch's transaction; its owner knows
    }
    if (!keep) {
        statements_.run("ROLLBACK TO garden_request");
    }
    statements_.run("RELEASE garden_request");
}

void SqliteEngineConnection::begin(Transaction kind) {
    if (db_.inBatch()) {
        // The batch holds the write lock already; a read sees the batch's state, which is one
        // consistent state all the same.
        statements_.run("SAVEPOINT garden_request");
        requestInBatch_ = true;
        return;
    }
    if (kind == Transaction::Read) {
        statements_.run("BEGIN DEFERRED");
        return;
    }
    std::unique_lock gate(*gate_);
    statements_.run("BEGIN IMMEDIATE");
    writing_ = std::move(gate);
}

void SqliteEngineConnection::commit() {
    if (requestInBatch_) {
        endRequest(/*keep=*/true);
        return;
    }
    if (db_.inBatch()) {
        return;  // no request of this connection is open in the batch
    }
    if (inTransaction()) {
        statements_.run("COMMIT");
    }
    if (writing_.owns_lock()) {
        writing_.unlock();
    }
}

void SqliteEngineConnection::rollback() {
    if (requestInBatch_) {
        endRequest(/*keep=*/false);
        return;
    }
    if (db_.inBatch()) {
        return;
    }
    if (inTransaction()) {
        statements_.run("ROLLBACK");
    }
    if (writing_.owns_lock()) {
        writing_.unlock();
    }
}

void SqliteEngineConnection::execute(std::string_view sql) {
    const bool guarded = inTransaction();
    if (guarded) {
        statements_.run("SAVEPOINT garden_statement");
    }
    try {
        SqliteStatement statement = statements_.statementFor(sql);
        while (statement.step()) {
            // A result set is dropped unread.
        }
    } catch (const Failure&) {
        if (guarded && inTransaction()) {
            statements_.run("ROLLBACK TO garden_statement");
            statements_.run("RELEASE garden_statement");
        }
        throw;
    }
    if (guarded) {
        statements_.run("RELEASE garden_statement");
    }
}

std::optional<StoreRow> SqliteEngineConnection::selectFirstRow(std::string_view sql, int /*cursorType*/,
                                                               int /*lockType*/) {
    // The transaction gives every select of a request the same view; cursor and lock
    // numbers change nothing for a row that is read once.
    SqliteStatement statement = statements_.statementFor(sql);
    if (!statement.step()) {
        return std::nullopt;
    }
    StoreRow row;
    const int columns = statement.columnCount();
    row.columns.reserve(static_cast<std::size_t>(columns));
    for (int i = 0; i < columns; ++i) {
        row.columns.emplace_back(statement.columnName(i), statement.column(i));
    }
    return row;
}

}  // namespace garden::store
