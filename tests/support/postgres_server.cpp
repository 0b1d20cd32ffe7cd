/*
 * Manages scratch databases on the PostgreSQL test server named by GARDEN_TEST_POSTGRES, talking
 * to libpq directly. Each PostgresScratchDatabase creates a uniquely named UTF-8 database when
 * built. It runs statements there through runOn, can end the server processes connected to it, and
 * drops it when destroyed, reporting problems as test failures.
 */
#include "tests/support/postgres_server.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <stdexcept>

#include "store/postgres/postgres_connection.h"

namespace garden::testing {

namespace {

// Runs one statement on a database of the test server; the first column of the first row, or "".
// A server reached through a pooler (garden_pooling=transaction) is reached the same way.
std::string runOn(const std::string& uri, const std::string& sql) {
    PGconn* conn = PQconnectdb(store::poolingChoice(uri).connectionString.c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        std::string message = PQerrorMessage(conn);
        PQfinish(conn);
        throw std::runtime_error("cannot connect to the test server: " + message);
    }
    PGresult* result = PQexec(conn, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    std::string first;
    std::string error;
    // Both command and row results count as success. The error text is copied before PQclear frees
    // the result, and the throw waits until the connection is finished.
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        error = PQresultErrorMessage(result);
    } else if (status == PGRES_TUPLES_OK && PQntuples(result) > 0) {
        first = PQgetvalue(result, 0, 0);
    }
    PQclear(result);
    PQfinish(conn);
    if (!error.empty()) {
        throw std::runtime_error("the test server refused '" + sql + "': " + error);
    }
    return first;
}

}  // namespace

std::optional<std::string> testPostgresServer() {
    const char* uri = std::getenv("GARDEN_TEST_POSTGRES");
    if (uri == nullptr || *uri == '\0') {
        return std::nullopt;
    }
    return std::string(uri);
}

bool postgresRequired() {
    const char* required = std::getenv("GARDEN_REQUIRE_POSTGRES");
    // Any non-empty value other than exactly "0" requires the server, so "false" requires it too.
    return required != nullptr && *required != '\0' && std::string(required) != "0";
}

std::string missingPostgresMessage() {
    return "no PostgreSQL test server: GARDEN_TEST_POSTGRES is not set. Run the tests through tools/dev "
           "test, which starts one, or start one with tests/postgres/cluster.sh start and set "
           "GARDEN_TEST_POSTGRES to the connection string it prints";
}

std::string withDatabase(const std::string& uri, const std::string& database) {
    const std::size_t scheme = uri.find("://");
    if (scheme == std::string::npos) {
        throw std::invalid_argument("GARDEN_TEST_POSTGRES must be a libpq URI (postgresql://...): " + uri);
    }
    const std::size_t authorityStart = scheme + 3;
    const std::size_t query = uri.find('?', authorityStart);
    const std::size_t slash = uri.find('/', authorityStart);
    const std::size_t authorityEnd = slash != std::string::npos && slash < query ? slash : query;
    const std::string authority =
        uri.substr(authorityStart,
                   authorityEnd == std::string::npos ? std::string::npos : authorityEnd - authorityStart);
    const std::string rest = query != std::string::npos ? uri.substr(query) : "";
    return uri.substr(0, authorityStart) + authority + "/" + database + rest;
}

PostgresScratchDatabase::PostgresScratchDatabase() {
    const auto server = testPostgresServer();
    if (!server) {
        throw std::runtime_error(missingPostgresMessage());
    }
    server_ = *server;
    // The process id, a per-process counter and a random suffix keep names apart both between
    // parallel test processes and within one process.
    static std::atomic<int> counter{0};
    std::random_device random;
    name_ = "garden_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" +
            std::to_string(random() % 100000);
    // Copying template0 lets the encoding and locale be set independently of the server's default
    // template; the name needs no quoting.
    runOn(server_, "CREATE DATABASE " + name_ + " TEMPLATE template0 ENCODING 'UTF8' LOCALE 'C.UTF-8'");
    uri_ = withDatabase(server_, name_);
}

PostgresScratchDatabase::~PostgresScratchDatabase() {
    try {
        // The destructor reports a failure instead of throwing, because a throw escaping a
        // destructor would end the program.
        runOn(server_, "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
    } catch (const std::exception& e) {
        ADD_FAILURE() << "cannot drop the test database " << name_ << ": " << e.what();
    }
}

void PostgresScratchDatabase::exec(const std::string& sql) const {
    try {
        runOn(uri_, sql);
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
}

int PostgresScratchDatabase::endConnections() const {
    const std::string ended =
        runOn(server_,
              "SELECT count(*) FILTER (WHERE pg_terminate_backend(pid, 5000)) FROM pg_stat_activity "
              "WHERE datname = '" +
                  name_ + "' AND pid <> pg_backend_pid()");
    return ended.empty() ? 0 : std::stoi(ended);
}

}  // namespace garden::testing
