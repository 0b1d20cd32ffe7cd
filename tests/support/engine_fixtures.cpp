/*
 * Builds a fresh, empty player database on one engine for a test and hands it out behind
 * EngineDatabase, which gives only its connection string. Each fixture makes its store when
 * constructed and creates the tables through openPlayerAdmin; the ODBC SQLite and MariaDB fixtures
 * remove the folder or server database they made when destroyed. When a Postgres or MariaDB server
 * is not available, the factory records a skip or a failure and still returns a SQLite fixture, so
 * the caller always gets an object.
 */
#include "tests/support/engine_fixtures.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "myhua/frame/failure.h"
#include "store/engines.h"
#include "store/odbc/odbc_connection.h"
#include "tests/support/postgres_server.h"
#include "tests/support/test_database.h"

namespace garden::testing {

namespace {

class SqliteDatabaseFixture final : public EngineDatabase {
  public:
    std::string connectionString() const override { return db_.connectionString(); }

  private:
    TestDatabase db_;
};

class OdbcSqliteDatabaseFixture final : public EngineDatabase {
  public:
    OdbcSqliteDatabaseFixture() {
        // The process id and a per-process counter make each folder name distinct, both between
        // fixtures of one process and between test processes running at once.
        static std::atomic<int> counter{0};
        folder_ = std::filesystem::temp_directory_path() /
                  ("garden-odbc-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        // Clears any folder of the same name left by an earlier process with the same pid, so the
        // tables are created in an empty database.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        connectionString_ = "Driver=SQLite3;Database=" + (folder_ / "players.db").string();
        store::openPlayerAdmin(connectionString_, /*create=*/true)->createTables();
    }
    ~OdbcSqliteDatabaseFixture() override {
        // The error_code overload keeps the destructor from throwing when the folder cannot be
        // removed.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    OdbcSqliteDatabaseFixture(const OdbcSqliteDatabaseFixture&) = delete;
    OdbcSqliteDatabaseFixture& operator=(const OdbcSqliteDatabaseFixture&) = delete;
    std::string connectionString() const override { return connectionString_; }

  private:
    std::filesystem::path folder_;
    std::string connectionString_;
};

class OdbcPostgresDatabaseFixture final : public EngineDatabase {
  public:
    // scratch_ is declared before connectionString_, so it is built first and its connection
    // string can be read here.
    OdbcPostgresDatabaseFixture() : connectionString_(odbcPostgresString(scratch_.connectionString())) {
        store::openPlayerAdmin(connectionString_, /*create=*/true)->createTables();
    }
    std::string connectionString() const override { return connectionString_; }

  private:
    PostgresScratchDatabase scratch_;
    std::string connectionString_;
};

// A database of its own on the MariaDB test server, dropped at the end.
class OdbcMariadbDatabaseFixture final : public EngineDatabase {
  public:
    explicit OdbcMariadbDatabaseFixture(const std::string& server) : server_(server) {
        static std::atomic<int> counter{0};
        name_ = "garden_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
        // A collation without padding, so that '甲 ' is not '甲'.
        store::OdbcDatabase(server_).run("CREATE DATABASE " + name_ +
                                         " CHARACTER SET utf8mb4 COLLATE utf8mb4_nopad_bin");
        connectionString_ = server_;
        // The server string must contain Database=garden; that part is swapped for the new name,
        // e.g. "...;Database=garden;..." becomes "...;Database=garden_4242_0;...".
        const std::size_t at = connectionString_.find("Database=garden");
        connectionString_.replace(at, std::string("Database=garden").size(), "Database=" + name_);
        // OPTIONS=2: a row an update matched counts as changed even when its values stay.
        connectionString_ += ";CHARSET=utf8mb4;OPTIONS=2";
        store::openPlayerAdmin(connectionString_, /*create=*/true)->createTables();
    }
    ~OdbcMariadbDatabaseFixture() override {
        try {
            // A failing DROP is swallowed so the destructor never throws.
            store::OdbcDatabase(server_).run("DROP DATABASE " + name_);
        } catch (const Failure&) {
            // The server's folder goes when the server stops.
        }
    }
    OdbcMariadbDatabaseFixture(const OdbcMariadbDatabaseFixture&) = delete;
    OdbcMariadbDatabaseFixture& operator=(const OdbcMariadbDatabaseFixture&) = delete;
    std::string connectionString() const override { return connectionString_; }

  private:
    std::string server_;
    std::string name_;
    std::string connectionString_;
};

class PostgresDatabaseFixture final : public EngineDatabase {
  public:
    std::string connectionString() const override { return db_.connectionString(); }

  private:
    TestDatabase db_{EngineKind::Postgres};
};

// The macro sits in its own void function, as the MariaDB skip sits in a lambda, so that any
// return it makes leaves the helper and the factory goes on to return a fixture.
void skipOrFailWithoutServer() {
    GARDEN_NEED_POSTGRES();
}

}  // namespace

std::unique_ptr<EngineDatabase> freshOdbcSqliteDatabase() {
    return std::make_unique<OdbcSqliteDatabaseFixture>();
}

std::string odbcPostgresString(const std::string& uri) {
    // Takes the value after "key=" up to the next '&' or the end; a missing key gives an empty
    // string.
    const auto parameter = [&](const std::string& key) {
        const std::size_t at = uri.find(key + "=");
        if (at == std::string::npos) {
            return std::string();
        }
        const std::size_t start = at + key.size() + 1;
        return uri.substr(start, uri.find('&', start) - start);
    };
    const std::size_t name = uri.find(":///") + 4;
    const std::string database = uri.substr(name, uri.find('?') - name);
    return "Driver={PostgreSQL ANSI};Servername=" + parameter("host") + ";Database=" + database +
           ";UID=" + parameter("user") + ";BoolsAsChar=0;Protocol=7.4-0";
}

std::unique_ptr<EngineDatabase> freshOdbcPostgresDatabase() {
    if (!testPostgresServer()) {
        skipOrFailWithoutServer();
        // The SQLite fixture only gives the skipped or failed test an object to hold.
        return std::make_unique<SqliteDatabaseFixture>();
    }
    return std::make_unique<OdbcPostgresDatabaseFixture>();
}

std::unique_ptr<EngineDatabase> freshOdbcMariadbDatabase() {
    // The variable holds the ODBC connection string of the MariaDB server, which must include
    // Database=garden.
    const char* server = std::getenv("GARDEN_TEST_MARIADB");  // NOLINT(concurrency-mt-unsafe): read only
    if (server == nullptr || *server == '\0') {
        const char* message =
            "no MariaDB test server: start one with tests/mariadb/server.sh start and put the ODBC "
            "connection "
            "string it prints in GARDEN_TEST_MARIADB";
        if (std::getenv("GARDEN_REQUIRE_MARIADB") != nullptr) {  // NOLINT(concurrency-mt-unsafe): read only
            ADD_FAILURE() << message;
        } else {
            // GTEST_SKIP_ returns from the function it is in; the lambda keeps that return from
            // leaving the factory.
            [&] { GTEST_SKIP_(message); }();
        }
        return std::make_unique<SqliteDatabaseFixture>();
    }
    return std::make_unique<OdbcMariadbDatabaseFixture>(server);
}

std::unique_ptr<EngineDatabase> freshSqliteDatabase() {
    return std::make_unique<SqliteDatabaseFixture>();
}

std::unique_ptr<EngineDatabase> freshPostgresDatabase() {
    if (!testPostgresServer()) {
        skipOrFailWithoutServer();
        return std::make_unique<SqliteDatabaseFixture>();
    }
    return std::make_unique<PostgresDatabaseFixture>();
}

}  // namespace garden::testing
