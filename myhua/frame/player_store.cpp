/*
 * Wraps an engine connection in a Connection whose open begins a transaction and whose close
 * commits it, and a Recordset that keeps only the first row a select returns; engine() is the gate
 * that fails on a closed connection for execute and Recordset::open.
 */
#include "myhua/frame/player_store.h"

#include "myhua/frame/failure.h"

namespace garden {

// Only a connection never closed still holds engine_, so its uncommitted work is rolled back;
// exceptions must not leave a destructor.
Connection::~Connection() {
    if (engine_) {
        try {
            engine_->rollback();
        } catch (...) {
            // Nothing more can be done for a connection that is going away.
        }
    }
}

void Connection::open(const Value& connectionString, Transaction kind) {
    if (engine_) {
        fail(error::kObjectOpen, "Operation is not allowed when the connection is open");
    }
    if (connectionString.isNull() || connectionString.toText().empty()) {
        fail(error::kInvalidConnection, "No connection string: the application value dova_usermdb is empty");
    }
    if (engines_ == nullptr) {
        fail(error::kObjectNotSet, "Object variable not set: the component was given no store engines");
    }
    auto connection = engines_->connect(connectionString.toText());
    // engine_ is set only after begin succeeds, so a failed connect or begin leaves the Connection
    // closed and open may be tried again.
    connection->begin(kind);
    engine_ = std::move(connection);
}

EngineConnection& Connection::engine() {
    if (!engine_) {
        fail(error::kObjectClosed, "Operation is not allowed when the connection is closed");
    }
    return *engine_;
}

void Connection::execute(const std::string& sql) {
    engine().execute(sql);
}

void Connection::close() {
    // Moving the engine out first makes the Connection closed whether or not commit succeeds; on a
    // failed commit a rollback is tried and the commit's failure is rethrown.
    auto connection = std::move(engine_);
    if (!connection) {
        fail(error::kObjectClosed, "Operation is not allowed when the connection is closed");
    }
    try {
        connection->commit();
    } catch (const Failure&) {
        try {
            connection->rollback();
        } catch (const Failure&) {
        }
        throw;
    }
}

void Recordset::open(const std::string& sql, Connection& connection, int cursorType, int lockType) {
    if (open_) {
        fail(error::kObjectOpen, "Operation is not allowed when the record set is open");
    }
    // open_ is set only after the select succeeds; an empty result leaves row_ empty but the
    // record set open.
    row_ = connection.engine().selectFirstRow(sql, cursorType, lockType);
    open_ = true;
}

Value Recordset::field(std::string_view column) const {
    if (!open_) {
        fail(error::kObjectClosed, "Operation is not allowed when the record set is closed");
    }
    if (!row_) {
        fail(error::kNoCurrentRecord, "Either BOF or EOF is True: no row matched the select");
    }
    // Column names compare exactly, case included, and the first match wins.
    for (const auto& [name, value] : row_->columns) {
        if (name == column) {
            return value;
        }
    }
    fail(error::kItemNotFound, "Item cannot be found in the collection: no column " + std::string(column));
}

void Recordset::close() {
    if (!open_) {
        fail(error::kObjectClosed, "Operation is not allowed when the record set is closed");
    }
    open_ = false;
    row_.reset();
}

}  // namespace garden
