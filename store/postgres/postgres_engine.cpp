#include "store/postgres/postgres_engine.h"

#include <cstring>

#include "myhua/frame/ascii.h"
#include "myhua/frame/failure.h"

namespace garden::store {

namespace {

// "FOR UPDATE is not allowed with ..." (aggregates, DISTINCT, UNION...).
constexpr std::string_view kFeatureNotSupported = "0A000";

}  // namespace

std::string lockingSelect(std::string_view sql) {
    std::string_view rest = sql;
    while (!rest.empty() && ascii::isSpace(rest.front())) {
        rest.remove_prefix(1);
    }
    if (rest.size() < 7 || !ascii::isSpace(rest[6])) {
        return std::string(sql);
    }
    if (!ascii::equalsIgnoringCase(rest.substr(0, 6), "select")) {
        return std::string(sql);
    }
    while (!rest.empty() && (ascii::isSpace(rest.back()) || rest.back() == ';')) {
        rest.remove_suffix(1);
    }
    // On a line of its own, so that a line comment at the end of the text cannot swallow it.
    return std::string(rest) + "\nFOR UPDATE";
}

void PostgresEngineConnection::begin(Transaction kind) {
    if (!db_.lost() && db_.inTransaction()) {
        rollback();
    }
    conflict_.reset();
    open_.reset();
    pendingBegin_ = nullptr;
    // A server that went away while the connection waited in the pool is noticed now, before
    // anything of the transaction is sent.
    db_.ensureConnected();
    pendingBegin_ = kind == Transaction::Write ? "BEGIN ISOLATION LEVEL READ COMMITTED"
                                               : "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY";
    open_ = kind;
}

void PostgresEngineConnection::failConflicted(std::string_view sql) {
    throw transactionConflict("Statement '" + std::string(sql.substr(0, 200)) +
                              "' not run: the transaction was given up earlier. " + *conflict_);
}

void PostgresEngineConnection::commit() {
    if (conflict_) {
        const std::string conflict = *conflict_;
        rollback();
        throw transactionConflict("Nothing committed. " + conflict);
    }
    open_.reset();
    if (pendingBegin_ != nullptr) {
        pendingBegin_ = nullptr;  // nothing was sent: there is nothing to commit
        return;
    }
    if (!db_.inTransaction()) {
        return;
    }
    PgResult result = db_.send("COMMIT");
    if (failed(result.get()) && db_.lost()) {
        // The server may have kept the transaction before the connection went (a failover, a
        // restart): the outcome is unknown, so the request must not be run again.
        fail(error::kDatabase,
             "The connection to the " + db_.where() +
                 " was lost while the transaction committed: it may have been kept or not (a "
                 "failover or restart of the server); it is not run again");
    }
    if (failed(result.get())) {
        db_.failWith(result.get(), "COMMIT");
    }
    // The server answers the COMMIT of a failed transaction with ROLLBACK, not with an error.
    if (std::strcmp(PQcmdStatus(result.get()), "ROLLBACK") == 0) {
        fail(error::kDatabase, "PostgreSQL rolled the transaction back instead of committing it on " +
                                   db_.where() + ": a statement of it failed outside a savepoint");
    }
}

void PostgresEngineConnection::rollback() {
    conflict_.reset();
    open_.reset();
    pendingBegin_ = nullptr;
    if (db_.lost()) {
        fail(error::kDatabase, "The connection to the " + db_.where() +
                                   " was lost; whatever the transaction did is gone with it");
    }
    if (db_.inTransaction()) {
        db_.run("ROLLBACK");
    }
}

PgResult PostgresEngineConnection::guarded(std::string_view sql, std::string_view shown) {
    if (conflict_) {
        failConflicted(shown);
    }
    PgResult result(nullptr, &PQclear);
    if (pendingBegin_ != nullptr) {
        const char* begin = pendingBegin_;
        result = db_.sendUnderSavepoint(sql, begin);
        if (failed(result.get()) && db_.lost() && db_.reconnect()) {
            // The server went away before the transaction's first trip was answered: the
            // transaction died with the connection, so the trip is sent again on the new one.
            result = db_.sendUnderSavepoint(sql, begin);
        }
        if (!db_.inTransaction()) {
            // BEGIN itself failed, or the connection is gone.
            open_.reset();
            pendingBegin_ = nullptr;
            db_.failWith(result.get(), begin);
        }
        pendingBegin_ = nullptr;
    } else if (!db_.inTransaction()) {
        db_.ensureConnected();
        return db_.send(sql);
    } else {
        result = db_.sendUnderSavepoint(sql);
    }
    if (!failed(result.get())) {
        return result;
    }
    if (isConflictState(sqlState(result.get()))) {
        try {
            db_.failWith(result.get(), shown);
        } catch (const Failure& conflict) {  // a conflict, as the state is one
            conflict_ = conflict.description;
            (void)db_.send("ROLLBACK");
            throw;
        }
    }
    if (!db_.lost()) {
        db_.run("ROLLBACK TO SAVEPOINT garden_statement");
        db_.run("RELEASE SAVEPOINT garden_statement");
    }
    return result;
}

void PostgresEngineConnection::execute(std::string_view sql) {
    const PgResult result = guarded(sql, sql);
    if (failed(result.get())) {
        db_.failWith(result.get(), sql);
    }
}

std::optional<StoreRow> PostgresEngineConnection::selectFirstRow(std::string_view sql, int /*cursorType*/,
                                                                 int /*lockType*/) {
    // The transaction's isolation and row locks do what the cursor and lock numbers asked of the
    // page engine's library; a select of a write transaction locks the rows it reads.
    PgResult result = open_ == Transaction::Write ? guarded(lockingSelect(sql), sql) : guarded(sql, sql);
    if (open_ == Transaction::Write && failed(result.get()) &&
        sqlState(result.get()) == kFeatureNotSupported) {
        result = guarded(sql, sql);  // a select that cannot lock its rows reads them as they are
    }
    if (failed(result.get())) {
        db_.failWith(result.get(), sql);
    }
    if (PQntuples(result.get()) == 0) {
        return std::nullopt;
    }
    StoreRow row;
    const int columns = PQnfields(result.get());
    row.columns.reserve(static_cast<std::size_t>(columns));
    for (int i = 0; i < columns; ++i) {
        row.columns.emplace_back(PQfname(result.get(), i), columnValue(result.get(), 0, i));
    }
    return row;
}

}  // namespace garden::store
