/*
 * Opens one write transaction of the garden's tools on a SqliteDatabase: outside a batch it locks
 * the write gate and begins immediately, inside one it opens the savepoint garden_account, and the
 * destructor undoes whatever commit did not keep.
 */
#include "store/sqlite/sqlite_write_transaction.h"

#include "myhua/frame/failure.h"

namespace garden::store {

SqliteWriteTransaction::SqliteWriteTransaction(SqliteDatabase& db, std::mutex& writeGate)
    : db_(db), gate_(writeGate, std::defer_lock), inBatch_(db.inBatch()) {
    if (inBatch_) {
        db_.run("SAVEPOINT garden_account");
        return;
    }
    // The gate is taken before BEGIN IMMEDIATE, so writers of this process queue on the mutex
    // rather than on SQLite's busy timeout.
    gate_.lock();
    db_.run("BEGIN IMMEDIATE");
}

SqliteWriteTransaction::~SqliteWriteTransaction() {
    if (!committed_) {
        try {
            if (!inBatch_) {
                db_.run("ROLLBACK");
            } else if (db_.inTransaction()) {
                db_.run("ROLLBACK TO garden_account");
                db_.run("RELEASE garden_account");
            }
        } catch (const Failure&) {
            // The failure that left the transaction open says what went wrong.
        }
    }
}

void SqliteWriteTransaction::commit() {
    db_.run(inBatch_ ? "RELEASE garden_account" : "COMMIT");
    committed_ = true;
}

}  // namespace garden::store
