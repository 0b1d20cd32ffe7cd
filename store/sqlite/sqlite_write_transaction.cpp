#include "store/sqlite/sqlite_write_transaction.h"

#include "myhua/frame/failure.h"

namespace garden::store {

SqliteWriteTransaction::SqliteWriteTransaction(SqliteDatabase& db, std::mutex& writeGate)
    : db_(db), gate_(writeGate) {
    db_.run("BEGIN IMMEDIATE");
}

SqliteWriteTransaction::~SqliteWriteTransaction() {
    if (!committed_) {
        try {
            db_.run("ROLLBACK");
        } catch (const Failure&) {
            // The failure that left the transaction open says what went wrong.
        }
    }
}

void SqliteWriteTransaction::commit() {
    db_.run("COMMIT");
    committed_ = true;
}

}  // namespace garden::store
