#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace garden::testing {

// A fresh database of one engine with the player table 用户 and no rows; gone at the end.
class EngineDatabase {
  public:
    virtual ~EngineDatabase() = default;
    virtual std::string connectionString() const = 0;
};

// An engine as the conformance tests of the store meet it.
struct EngineUnderTest {
    std::string name;  // letters and digits only: it names the tests
    std::function<std::unique_ptr<EngineDatabase>()> freshDatabase;
    // A connection string of this engine's form whose database cannot be reached.
    std::string unreachable;
};

inline void PrintTo(const EngineUnderTest& engine, std::ostream* out) {
    *out << engine.name;
}

// A SQLite file in a fresh temporary folder.
std::unique_ptr<EngineDatabase> freshSqliteDatabase();
// A fresh database on the PostgreSQL test server. Without a test server the test is skipped (or
// failed, when one is required) and a SQLite stand-in is returned, so that a SetUp can finish
// before the test's body is passed over.
std::unique_ptr<EngineDatabase> freshPostgresDatabase();

// A SQLite file in a fresh temporary folder, reached through ODBC and Debian's SQLite ODBC driver
// (registered as SQLite3), its table made through ODBC too.
std::unique_ptr<EngineDatabase> freshOdbcSqliteDatabase();
// A fresh database on the PostgreSQL test server reached through ODBC and Debian's PostgreSQL ODBC
// driver (odbc-postgresql, registered as "PostgreSQL ANSI"), its table made through ODBC too.
// Skipped or failed without a test server, as freshPostgresDatabase.
std::unique_ptr<EngineDatabase> freshOdbcPostgresDatabase();
// A fresh database on the MariaDB test server (tests/mariadb/server.sh; its ODBC connection string
// in GARDEN_TEST_MARIADB) reached through Debian's MariaDB ODBC driver, its table made through ODBC.
// The test is skipped without a test server, or failed when GARDEN_REQUIRE_MARIADB is set.
std::unique_ptr<EngineDatabase> freshOdbcMariadbDatabase();
// The ODBC connection string of a database of the PostgreSQL test server, from its libpq URI
// ("postgresql:///NAME?host=FOLDER&user=USER").
std::string odbcPostgresString(const std::string& uri);

}  // namespace garden::testing
