#include "store/sqlite/sqlite_engine.h"

#include "myhua/frame/failure.h"

namespace garden::store {

SqliteEngineConnection::~SqliteEngineConnection() {
    if (inTransaction()) {
        try {
            db_.run("ROLLBACK");
        } catch (const Failure&) {
            // Closing the handle rolls back all the same.
        }
    }
}

void SqliteEngineConnection::begin(Transaction kind) {
    if (kind == Transaction::Read) {
        db_.run("BEGIN DEFERRED");
        return;
    }
    std::unique_lock gate(*gate_);
    db_.run("BEGIN IMMEDIATE");
    writing_ = std::move(gate);
}

void SqliteEngineConnection::commit() {
    if (inTransaction()) {
        db_.run("COMMIT");
    }
    if (writing_.owns_lock()) {
        writing_.unlock();
    }
}

void SqliteEngineConnection::rollback() {
    if (inTransaction()) {
        db_.run("ROLLBACK");
    }
    if (writing_.owns_lock()) {
        writing_.unlock();
    }
}

void SqliteEngineConnection::execute(std::string_view sql) {
    const bool guarded = inTransaction();
    if (guarded) {
        db_.run("SAVEPOINT garden_statement");
    }
    try {
        SqliteStatement statement(db_, sql);
        while (statement.step()) {
            // A result set is dropped unread.
        }
    } catch (const Failure&) {
        if (guarded && inTransaction()) {
            db_.run("ROLLBACK TO garden_statement");
            db_.run("RELEASE garden_statement");
        }
        throw;
    }
    if (guarded) {
        db_.run("RELEASE garden_statement");
    }
}

std::optional<StoreRow> SqliteEngineConnection::selectFirstRow(std::string_view sql, int /*cursorType*/,
                                                               int /*lockType*/) {
    // The transaction gives every select of a request the same view; cursor and lock
    // numbers change nothing for a row that is read once.
    SqliteStatement statement(db_, sql);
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
