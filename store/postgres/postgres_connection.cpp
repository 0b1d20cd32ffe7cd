/*
 * Wraps one libpq connection. PostgresDatabase opens it with fixed settings, runs statements with
 * text parameters, turns failed results into errors, and handles transactions and reconnection.
 * The free helpers read results: failed decides success, changedRows reads the affected-row count,
 * and columnValue turns a cell into a Value by its column type. poolingChoice removes the
 * garden_pooling option before libpq sees the string. With transaction pooling, the settings are
 * sent after each BEGIN instead of as connection options. Callers call ensureConnected before
 * their work, so a connection the server ended while idle is reset instead of failing the next
 * statement.
 */
#include "store/postgres/postgres_connection.h"

#include <poll.h>

#include <array>
#include <charconv>
#include <cstdlib>
#include <string>

#include "myhua/frame/ascii.h"
#include "myhua/frame/failure.h"

namespace garden::store {

namespace {

// Type numbers of the PostgreSQL catalogue (pg_type.oid), fixed since its first releases.
constexpr Oid kBoolOid = 16;
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;
constexpr Oid kFloat4Oid = 700;
constexpr Oid kFloat8Oid = 701;
constexpr Oid kNumericOid = 1700;

// A null message becomes an empty string.
std::string trimmed(const char* message) {
    return std::string(ascii::trimSpace(message != nullptr ? message : ""));
}

// The server's notices (a table that exists already, a connection it is about to end) are no
// news for the garden: what matters comes back as the result of a statement.
void ignoreNotice(void* /*arg*/, const char* /*message*/) {}

// Whether a socket has something to read (or has been closed), without waiting.
bool readable(int socket) {
    // A negative descriptor means there is no socket to read, so it reports nothing.
    if (socket < 0) {
        return false;
    }
    pollfd entry{socket, POLLIN, 0};
    // With a zero timeout the poll returns at once. A positive count means data is waiting or the
    // peer hung up.
    return ::poll(&entry, 1, 0) > 0;
}

// libpq knows its URI schemes in lower case only.
std::string withLowerCaseScheme(std::string connectionString) {
    const std::size_t colon = connectionString.find("://");
    if (colon != std::string::npos) {
        for (std::size_t i = 0; i < colon; ++i) {
            connectionString[i] = ascii::toLower(connectionString[i]);
        }
    }
    return connectionString;
}

}  // namespace

// Looks only at '&'-separated pairs after the first '?', and handles the first garden_pooling pair
// it finds. Any value other than "transaction" is reported as an error. For example,
// "…/db?garden_pooling=transaction&sslmode=require" becomes "…/db?sslmode=require",
// "…/db?a=1&garden_pooling=transaction" becomes "…/db?a=1", and "…/db?garden_pooling=transaction"
// first leaves "…/db?" and then drops the '?'.
PoolingChoice poolingChoice(std::string_view connectionString) {
    constexpr std::string_view kKey = "garden_pooling=";
    PoolingChoice choice{std::string(connectionString), false};
    const std::size_t query = connectionString.find('?');
    if (query == std::string_view::npos) {
        return choice;
    }
    for (std::size_t at = query + 1; at < connectionString.size();) {
        std::size_t end = connectionString.find('&', at);
        if (end == std::string_view::npos) {
            end = connectionString.size();
        }
        const std::string_view pair = connectionString.substr(at, end - at);
        if (pair.starts_with(kKey)) {
            const std::string_view value = pair.substr(kKey.size());
            if (value != "transaction") {
                fail(
                    error::kInvalidConnection,
                    "The connection string's garden_pooling=" + std::string(value) +
                        " is not understood: it takes garden_pooling=transaction, for a pooler in "
                        "transaction "
                        "mode (PgBouncer's pool_mode = transaction); leave it out for a direct connection or "
                        "a pooler in session mode");
            }
            choice.transactionPooling = true;
            // The pair goes with the separator before it, or, when it comes first, the one after it.
            const std::size_t from = at == query + 1 ? at : at - 1;
            const std::size_t to = at == query + 1 && end < connectionString.size() ? end + 1 : end;
            choice.connectionString.erase(from, to - from);
            if (choice.connectionString.size() == query + 1) {
                choice.connectionString.erase(query);
            }
            return choice;
        }
        at = end + 1;
    }
    return choice;
}

// A null result counts as failure. An empty query counts as success, like a command or a row set.
bool failed(const PGresult* result) {
    if (result == nullptr) {
        return true;
    }
    const ExecStatusType status = PQresultStatus(result);
    return status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_EMPTY_QUERY;
}

bool changedRows(const PGresult* result) {
    // Compares libpq's affected-row count text with "0".
    return std::string_view(PQcmdTuples(const_cast<PGresult*>(result))) != "0";
}

std::string sqlState(const PGresult* result) {
    const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    return state != nullptr ? state : "";
}

// 40001 is a serialization failure and 40P01 a deadlock. Both mean the transaction was given up
// and can run again.
bool isConflictState(std::string_view state) {
    return state == "40001" || state == "40P01";
}

// The order of the keywords matters. dbname comes last and is expanded as a connection string, so
// settings inside it override the ones added before it.
PostgresDatabase::PostgresDatabase(const std::string& connectionString) {
    const PoolingChoice pooling = poolingChoice(connectionString);
    transactionPooling_ = pooling.transactionPooling;
    const std::string uri = withLowerCaseScheme(pooling.connectionString);
    // Later keywords win: the connection string, expanded in place of dbname, may set its own
    // timeouts and options over the system's. Through a pooler the timeouts come with each
    // transaction instead.
    const std::string timeout = std::to_string(kConnectTimeoutSeconds);
    // Six slots hold at most five pairs plus the all-null terminator that PQconnectdbParams needs.
    // at() guards against a sixth pair.
    std::array<const char*, 6> keywords{};
    std::array<const char*, 6> values{};
    std::size_t count = 0;
    auto add = [&](const char* keyword, const char* value) {
        keywords.at(count) = keyword;
        values.at(count) = value;
        ++count;
    };
    add("connect_timeout", timeout.c_str());
    add("application_name", "garden");
    if (!transactionPooling_) {
        add("options", kSessionSettings);
    }
    add("client_encoding", "UTF8");
    add("dbname", uri.c_str());
    conn_ = PQconnectdbParams(keywords.data(), values.data(), /*expand_dbname=*/1);
    if (conn_ == nullptr) {
        fail(error::kOutOfMemory, "Cannot connect to PostgreSQL: out of memory");
    }
    if (PQstatus(conn_) != CONNECTION_OK) {
        std::string message = trimmed(PQerrorMessage(conn_));
        PQfinish(conn_);
        conn_ = nullptr;
        fail(error::kInvalidConnection,
             "Cannot connect to the PostgreSQL database of the connection string: " + message +
                 " (check that the server runs, that the host, port, user and database of the string are "
                 "right, and that the database exists: create it with createdb, then garden init --db ...)");
    }
    // Notices are dropped here. Errors still arrive through each statement's result.
    PQsetNoticeProcessor(conn_, ignoreNotice, nullptr);
    // The component's literals double their quotes and nothing else: a server that read a
    // backslash inside a literal as an escape would change what they say.
    if (std::string_view(PQparameterStatus(conn_, "standard_conforming_strings") != nullptr
                             ? PQparameterStatus(conn_, "standard_conforming_strings")
                             : "") != "on") {
        PQfinish(conn_);
        conn_ = nullptr;
        fail(error::kInvalidConnection,
             "The PostgreSQL server has standard_conforming_strings off: set it on (the default) for the "
             "garden's database, e.g. ALTER DATABASE ... SET standard_conforming_strings = on");
    }
}

PostgresDatabase::~PostgresDatabase() {
    PQfinish(conn_);
}

// Builds the place named in error messages. An empty or missing host is shown as the default host.
std::string PostgresDatabase::where() const {
    const char* db = PQdb(conn_);
    const char* host = PQhost(conn_);
    return std::string("PostgreSQL database '") + (db != nullptr ? db : "?") + "' on " +
           (host != nullptr && *host != '\0' ? host : "the default host");
}

// Every parameter is sent as text with its type left to the server, and results come back in text
// form for columnValue to parse. The returned PgResult frees itself with PQclear.
PgResult PostgresDatabase::send(std::string_view sql, const std::vector<PgParameter>& parameters) {
    const std::string text(sql);
    std::vector<const char*> values;
    values.reserve(parameters.size());
    for (const PgParameter& parameter : parameters) {
        values.push_back(parameter ? parameter->c_str() : nullptr);
    }
    return PgResult(PQexecParams(conn_, text.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                                 nullptr, nullptr, /*resultFormat=*/0),
                    &PQclear);
}

// In pipeline mode, up to five queries go out in one round trip. A null begin skips BEGIN and the
// settings (first = 2). The first failing setup result is returned, otherwise the statement's, and
// the release's result is dropped. If pipeline mode cannot be entered, every result stays null, so
// the returned one counts as failed.
PgResult PostgresDatabase::sendUnderSavepoint(std::string_view sql, const char* begin) {
    const std::string text(sql);
    // BEGIN, the transaction's settings (through a pooler), the savepoint, the statement, the release.
    const char* const queries[] = {begin, transactionPooling_ ? kTransactionSettings : nullptr,
                                   "SAVEPOINT garden_statement", text.c_str(),
                                   "RELEASE SAVEPOINT garden_statement"};
    PgResult results[] = {PgResult(nullptr, &PQclear), PgResult(nullptr, &PQclear),
                          PgResult(nullptr, &PQclear), PgResult(nullptr, &PQclear),
                          PgResult(nullptr, &PQclear)};
    constexpr std::size_t kStatement = 3;
    const std::size_t first = begin != nullptr ? 0 : 2;
    // PQenterPipelineMode returns 1 on success.
    if (PQenterPipelineMode(conn_) == 1) {
        bool sent = true;
        for (std::size_t i = first; i < std::size(queries); ++i) {
            sent = sent && (queries[i] == nullptr || PQsendQueryParams(conn_, queries[i], 0, nullptr, nullptr,
                                                                       nullptr, nullptr, 0) == 1);
        }
        if (sent && PQpipelineSync(conn_) == 1) {
            for (std::size_t i = first; i < std::size(queries); ++i) {
                if (queries[i] == nullptr) {
                    continue;
                }
                results[i].reset(PQgetResult(conn_));
                // Each query's results end with a null.
                while (PGresult* more = PQgetResult(conn_)) {
                    PQclear(more);
                }
            }
            // Reads the result that PQpipelineSync added, leaving the connection ready to leave
            // pipeline mode.
            PQclear(PQgetResult(conn_));  // the end of the pipeline
        }
        (void)PQexitPipelineMode(conn_);
    }
    for (std::size_t i = first; i < kStatement; ++i) {
        if (queries[i] != nullptr && failed(results[i].get())) {
            return std::move(results[i]);
        }
    }
    return std::move(results[kStatement]);
}

// A result is returned only when the statement succeeded. Failures go through failWith.
PgResult PostgresDatabase::run(std::string_view sql, const std::vector<PgParameter>& parameters) {
    PgResult result = send(sql, parameters);
    if (failed(result.get())) {
        failWith(result.get(), sql);
    }
    return result;
}

// Sorts the failure into three kinds: a conflict the caller may retry, a lost connection, or any
// other error tagged with its SQLSTATE. Each message quotes the first 200 bytes of the SQL.
void PostgresDatabase::failWith(const PGresult* result, std::string_view sql) {
    const std::string state = sqlState(result);
    // With no result, the connection's own message is used instead.
    std::string message = trimmed(result != nullptr ? PQresultErrorMessage(result) : PQerrorMessage(conn_));
    if (message.empty()) {
        message = trimmed(PQerrorMessage(conn_));
    }
    const std::string shown(sql.substr(0, 200));
    if (isConflictState(state)) {
        throw transactionConflict("PostgreSQL gave up the transaction in '" + shown + "' on " + where() +
                                  " because another request got in its way (" + state + ": " + message +
                                  "); nothing of it was kept: run the request again");
    }
    if (lost()) {
        fail(error::kDatabase, "The connection to the " + where() + " was lost in '" + shown +
                                   "': " + message +
                                   " (the server restarted or ended the connection; the request was not "
                                   "completed, and the next one connects again)");
    }
    fail(error::kDatabase, "PostgreSQL error" + (state.empty() ? "" : " " + state) + " in '" + shown +
                               "' on " + where() + ": " + message);
}

// The sequence is BEGIN, then the settings when pooling, then work. work's true commits and false
// rolls back, and the return value says which happened. A Failure thrown by work is rethrown after
// the rollback.
bool PostgresDatabase::transaction(const std::function<bool()>& work) {
    ensureConnected();
    run("BEGIN");
    if (transactionPooling_) {
        run(kTransactionSettings);
    }
    bool keep = false;
    try {
        keep = work();
    } catch (const Failure&) {
        if (!lost()) {
            (void)send("ROLLBACK");
        }
        throw;
    }
    run(keep ? "COMMIT" : "ROLLBACK");
    return keep;
}

// PQreset closes the connection and opens it again with the parameters it was first opened with.
bool PostgresDatabase::reconnect() {
    PQreset(conn_);
    return PQstatus(conn_) == CONNECTION_OK;
}

void PostgresDatabase::ensureConnected() {
    // A server that ended the connection while it was idle has said so and closed the socket;
    // reading what arrived (the socket never blocks in libpq) notices it before a statement is sent.
    // An idle connection hears from the server only for that; the message comes first, the end
    // of the socket with a later read.
    for (int read = 0; read < 3 && !lost() && !inTransaction() && readable(PQsocket(conn_)); ++read) {
        if (PQconsumeInput(conn_) == 0) {
            break;
        }
    }
    // The connection is reset only when it is lost. If the reset fails too, the error message
    // names the place it tried to reach.
    if (lost() && !reconnect()) {
        fail(error::kDatabase, "Cannot reach the " + where() + " again: " + trimmed(PQerrorMessage(conn_)) +
                                   " (check that the server runs)");
    }
}

// SQL NULL becomes a null Value. int2, int4 and int8 cells become integers only when every
// character parses, otherwise text. A bool is true when its text starts with 't'. float4, float8
// and numeric are read as doubles, and any other type stays text. For example, an int8 "42" gives
// integer 42.
Value columnValue(const PGresult* result, int row, int column) {
    if (PQgetisnull(result, row, column) != 0) {
        return Value::null();
    }
    const char* text = PQgetvalue(result, row, column);
    const auto size = static_cast<std::size_t>(PQgetlength(result, row, column));
    switch (PQftype(result, column)) {
        case kInt8Oid:
        case kInt4Oid:
        case kInt2Oid: {
            std::int64_t n = 0;
            const auto [end, ec] = std::from_chars(text, text + size, n);
            if (ec == std::errc{} && end == text + size) {
                return Value::integer(n);
            }
            return Value::text(std::string(text, size));
        }
        case kBoolOid:
            return Value::boolean(size > 0 && text[0] == 't');
        case kFloat4Oid:
        case kFloat8Oid:
        case kNumericOid:
            return Value::real(std::strtod(text, nullptr));
        default:
            return Value::text(std::string(text, size));
    }
}

}  // namespace garden::store
