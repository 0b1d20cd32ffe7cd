#pragma once

#include <libpq-fe.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "myhua/frame/value.h"

namespace garden::store {

using PgResult = std::unique_ptr<PGresult, decltype(&PQclear)>;

// A parameter of a statement: its text, or a database null.
using PgParameter = std::optional<std::string>;

// The seconds the system allows a connection attempt, a wait for a row lock, a statement and a
// transaction left idle; a connection string may set others through libpq's options.
inline constexpr int kConnectTimeoutSeconds = 5;
inline constexpr const char* kSessionSettings =
    "-c lock_timeout=10s -c statement_timeout=30s -c idle_in_transaction_session_timeout=60s";
// The same settings for one transaction, for a connection through a pooler (see PoolingChoice).
inline constexpr const char* kTransactionSettings =
    "SELECT set_config('lock_timeout', '10s', true), set_config('statement_timeout', '30s', true), "
    "set_config('idle_in_transaction_session_timeout', '60s', true)";

// The system's own query parameter of a connection string: garden_pooling=transaction says the
// connection goes through a pooler in transaction mode (PgBouncer's pool_mode = transaction), where
// each transaction may run on another server connection and the pooler refuses the startup
// parameter "options". Such a connection sends no startup options; each transaction sets the
// timeouts above for itself (SET LOCAL, in its first round trip), and nothing else is kept on the
// server between transactions: the engine's statements are unnamed and its advisory locks are
// transaction locks. The parameter is removed before libpq reads the string.
struct PoolingChoice {
    std::string connectionString;  // without garden_pooling
    bool transactionPooling = false;
};
// Fails with error::kInvalidConnection for a value other than "transaction".
PoolingChoice poolingChoice(std::string_view connectionString);

// One libpq connection, opened the way every part of the system uses it: the timeouts above,
// UTF-8, the application name "garden". A connection string is a libpq URI
// (postgresql://... or postgres://...). Errors become Failures that say what to do.
class PostgresDatabase {
  public:
    explicit PostgresDatabase(const std::string& connectionString);
    ~PostgresDatabase();
    PostgresDatabase(const PostgresDatabase&) = delete;
    PostgresDatabase& operator=(const PostgresDatabase&) = delete;

    // Sends one statement (the extended protocol refuses a text of several) with text parameters
    // and waits for its result, which may be an error: see failed() and sqlState().
    PgResult send(std::string_view sql, const std::vector<PgParameter>& parameters = {});
    // Inside a transaction: sends "SAVEPOINT garden_statement", the statement and "RELEASE
    // SAVEPOINT garden_statement" together, in one round trip (libpq's pipeline mode), and gives
    // the statement's result. When the statement fails the release does not run: the savepoint is
    // still there to roll back to. With `begin`, that text (BEGIN ...) goes first in the same trip
    // and opens the transaction. The result is that of the first of BEGIN, SAVEPOINT and the
    // statement that failed, or the statement's.
    // Through a pooler (garden_pooling=transaction) the transaction's settings follow BEGIN in the
    // same trip.
    PgResult sendUnderSavepoint(std::string_view sql, const char* begin = nullptr);
    // The same, failing with error::kDatabase (or a transaction conflict) when the database refuses.
    PgResult run(std::string_view sql, const std::vector<PgParameter>& parameters = {});

    // Runs work between BEGIN (and, through a pooler, the transaction's settings) and COMMIT, on a
    // connection checked first (ensureConnected); rolls
    // back instead when work says false or fails (and then throws on). Gives what work said.
    bool transaction(const std::function<bool()>& work);

    // Whether the server went away (restarted, or ended this connection).
    bool lost() const { return PQstatus(conn_) == CONNECTION_BAD; }
    // Connects again after the server went away; false when it still cannot be reached.
    bool reconnect();
    // Outside a transaction: notices a connection the server ended while it was idle and connects
    // again, or fails with error::kDatabase.
    void ensureConnected();
    bool inTransaction() const { return PQtransactionStatus(conn_) != PQTRANS_IDLE; }

    // The failure a result stands for: a transaction conflict (Failure::conflict) for a
    // serialization failure or a deadlock, otherwise error::kDatabase with the server's message.
    [[noreturn]] void failWith(const PGresult* result, std::string_view sql);
    // Where the connection goes, for messages: never the password.
    std::string where() const;

  private:
    PGconn* conn_ = nullptr;
    bool transactionPooling_ = false;
};

// Whether a result is an error rather than rows or a command's completion.
bool failed(const PGresult* result);
// Whether a command's result says it changed (inserted, updated, deleted) any row.
bool changedRows(const PGresult* result);
// The SQLSTATE of an error result ("" when there is none, as for a lost connection).
std::string sqlState(const PGresult* result);
// The SQLSTATEs of a serialization failure and of a deadlock.
bool isConflictState(std::string_view state);

// A column of a result row as the component's value: bigint, integer and smallint as whole
// numbers (exactly, all of the 64-bit range), boolean as yes/no, floating and numeric as real
// numbers, null as Value::null(), everything else as its text byte for byte.
Value columnValue(const PGresult* result, int row, int column);

}  // namespace garden::store
