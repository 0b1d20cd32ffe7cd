/*
 * Builds and removes a scratch player database for tests: a SQLite file in its own temporary
 * folder, or a fresh PostgreSQL database when a test server is present, each with the player table
 * made through a PlayerAdmin that the seeding and reading helpers then use. exec goes around that
 * admin and talks to the database directly.
 */
#include "tests/support/test_database.h"

#include "tests/support/postgres_server.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>

namespace garden::testing {

std::string engineKindName(const ::testing::TestParamInfo<EngineKind>& info) {
    return info.param == EngineKind::Sqlite ? "SQLite" : "PostgreSQL";
}

TestDatabase::TestDatabase(EngineKind kind) : kind_(kind) {
    if (kind == EngineKind::Postgres) {
        if (!testPostgresServer()) {
            // Without a server both postgres_ and admin_ stay empty, so connectionString() yields
            // an empty string and the helpers must not be called.
            return;
        }
        postgres_ = std::make_unique<PostgresScratchDatabase>();
        admin_ = store::openPlayerAdmin(postgres_->connectionString(), /*create=*/true);
        admin_->createTables();
        return;
    }
    // The process id plus a counter shared by every instance keeps folders apart across parallel
    // test processes and across databases in one process; for process 4242 the third database gets
    // garden-test-4242-2. remove_all clears anything an earlier process with the same id left
    // there.
    static std::atomic<int> counter{0};
    folder_ = std::filesystem::temp_directory_path() /
              ("garden-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    path_ = (folder_ / "players.db").string();
    admin_ = store::openPlayerAdmin(path_, /*create=*/true);
    admin_->createTables();
}

TestDatabase::~TestDatabase() {
    // The admin's connection is closed before the folder is deleted beneath it.
    admin_.reset();
    if (kind_ == EngineKind::Postgres) {
        return;
    }
    // An error_code overload, so a failed delete cannot throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

void TestDatabase::addPlayer(const std::string& name, std::int64_t silver, bool member, std::int64_t level) {
    admin_->addPlayer({name, silver, member, level});
}

void TestDatabase::setGarden(const std::string& name, const Value& garden) {
    // ASSERT_TRUE in a helper returns only from this helper; the calling test goes on unless it
    // checks for fatal failures.
    ASSERT_TRUE(admin_->setGarden(name, garden)) << "no player " << name;
}

void TestDatabase::setItems(const std::string& name, const Value& items) {
    ASSERT_TRUE(admin_->setItems(name, items)) << "no player " << name;
}

store::PlayerRow TestDatabase::player(const std::string& name) {
    auto row = admin_->readPlayer(name);
    if (!row) {
        // A non-fatal failure plus an empty row, so the test continues and reports its own checks
        // too.
        ADD_FAILURE() << "no player " << name;
        return {};
    }
    return *row;
}

std::string TestDatabase::connectionString() const {
    if (kind_ == EngineKind::Postgres) {
        return postgres_ ? postgres_->connectionString() : "";
    }
    return "sqlite:" + path_;
}

void TestDatabase::exec(const std::string& sql) {
    if (kind_ == EngineKind::Postgres) {
        postgres_->exec(sql);
        return;
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    // The message is copied before sqlite3_free releases it, and the handle is closed before the
    // assertion, which would return early.
    const std::string text = message != nullptr ? message : "";
    sqlite3_free(message);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << text;
}

}  // namespace garden::testing
