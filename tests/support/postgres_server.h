#pragma once

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace garden::testing {

// The test server: a libpq URI in GARDEN_TEST_POSTGRES (tools/dev test starts a throwaway
// cluster and sets it), or nothing.
std::optional<std::string> testPostgresServer();
// Whether a missing test server is a failure rather than a reason to skip (GARDEN_REQUIRE_POSTGRES
// set, as tools/dev test and CI do).
bool postgresRequired();
// What to do when the test server is missing.
std::string missingPostgresMessage();

// Skips the test when no test server is named, or fails it when one is required.
#define GARDEN_NEED_POSTGRES()                                           \
    do {                                                                 \
        if (!::garden::testing::testPostgresServer()) {                  \
            if (::garden::testing::postgresRequired()) {                 \
                FAIL() << ::garden::testing::missingPostgresMessage();   \
            }                                                            \
            GTEST_SKIP() << ::garden::testing::missingPostgresMessage(); \
        }                                                                \
    } while (false)

// The same URI naming another database of the same server.
std::string withDatabase(const std::string& uri, const std::string& database);

// A fresh, empty database on the test server (no tables), dropped at the end with whatever is
// still connected to it. Each has a name of its own, so tests may run side by side.
class PostgresScratchDatabase {
  public:
    PostgresScratchDatabase();
    ~PostgresScratchDatabase();
    PostgresScratchDatabase(const PostgresScratchDatabase&) = delete;
    PostgresScratchDatabase& operator=(const PostgresScratchDatabase&) = delete;

    const std::string& connectionString() const { return uri_; }
    const std::string& name() const { return name_; }
    // Runs SQL on the database as other software would; fails the test when the server refuses.
    void exec(const std::string& sql) const;
    // Ends every server process connected to this database, as a server restart ends the
    // connections of a host, and waits until they are gone; the number ended.
    int endConnections() const;

  private:
    std::string server_;
    std::string name_;
    std::string uri_;
};

}  // namespace garden::testing
