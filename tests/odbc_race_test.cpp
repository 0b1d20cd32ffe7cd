// One player's ripe bed harvested by many requests at once, each on an ODBC connection of its own,
// through the databases Debian's ODBC drivers reach: one request harvests and is charged, the
// flower reaches the item list once, and every request is answered. What serializes the requests is the
// dialect's: SQLite's write lock (BEGIN IMMEDIATE), PostgreSQL's row lock (FOR UPDATE on the player's
// select), and for a file database without row locks the machine-wide lock of the file, run here on SQLite
// with deferred transactions, where nothing else serializes the writers. Running these tests with
// GARDEN_ODBC_TEST_DIALECT=no-row-lock (PostgreSQL) or =deferred (the file lock's case) takes the
// serialization away, and they fail.

#include <gtest/gtest.h>

#include <cstdlib>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "store/engines.h"
#include "store/player_admin.h"
#include "tests/support/engine_fixtures.h"
#include "tests/support/garden_text.h"
#include "tests/support/page_run.h"

namespace garden::testing {
namespace {

constexpr int kRequests = 8;
constexpr const char* kPlayer = "园丁";

struct OdbcRace {
    const char* name;
    std::function<std::unique_ptr<EngineDatabase>()> freshDatabase;
    // The dialect's change for this case (GARDEN_ODBC_TEST_DIALECT), unless the environment names
    // one already.
    const char* dialectChange;
};

void PrintTo(const OdbcRace& race, std::ostream* out) {
    *out << race.name;
}

class OdbcRaceTest : public ::testing::TestWithParam<OdbcRace> {};

TEST_P(OdbcRaceTest, OneRipeBedHarvestedAtOnceGivesOneFlowerAndEveryRequestAnswers) {
    if (GetParam().dialectChange != nullptr) {
        ::setenv("GARDEN_ODBC_TEST_DIALECT", GetParam().dialectChange, /*overwrite=*/0);
    }
    struct Unset {
        ~Unset() { ::unsetenv("GARDEN_ODBC_TEST_DIALECT"); }
    } unset;
    const std::unique_ptr<EngineDatabase> database = GetParam().freshDatabase();
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    const std::unique_ptr<store::PlayerAdmin> admin =
        store::openPlayerAdmin(database->connectionString(), false);
    admin->addPlayer({kPlayer, 100000, false, 0});
    ASSERT_TRUE(
        admin->setGarden(kPlayer, Value::text(gardenText("2", "2026-12-12 09:59:00", {{4, "100;0;0"}}))));

    std::vector<std::unique_ptr<PageRun>> runs;
    for (int i = 0; i < kRequests; ++i) {
        runs.push_back(std::make_unique<PageRun>(database->connectionString()));
        runs.back()->session(kPlayer).now("2026-12-12 10:00:00").form("actid", "5").form("flowerid", "4");
    }
    const std::vector<page_recording::PageOutcome> outcomes = dudAllAtOnce(runs);
    for (int i = 0; i < kRequests; ++i) {
        const auto& result = outcomes[static_cast<std::size_t>(i)];
        EXPECT_TRUE(result.status.ok()) << "request " << i << ": " << result.status.description();
        for (const auto& skipped : result.skipped) {
            ADD_FAILURE() << "request " << i << " skipped '" << skipped.step
                          << "': " << skipped.failure.description;
        }
    }
    // Every action is charged and writes the bed and the item list. Requests that overlap without
    // serialization each find the bed ripe and each write the same item list, so that the stored
    // row alone cannot tell: the pages can, for each request that found the bed empty says so.
    int charged = 0;
    int harvests = 0;
    for (const auto& run : runs) {
        for (const auto& statement : run->store->statements()) {
            charged += statement.starts_with("execute update 用户 set 银两=银两-1000") ? 1 : 0;
        }
        harvests += run->page->body().find("此花并没有成熟") == std::string_view::npos ? 1 : 0;
    }
    EXPECT_EQ(harvests, 1) << "one request harvests; the others find the bed empty";
    EXPECT_EQ(charged, kRequests) << "every action is charged";
    const auto player = admin->readPlayer(kPlayer);
    ASSERT_TRUE(player);
    EXPECT_EQ(player->items, Value::text("烈焰|1;")) << "exactly one flower reaches the item list";
    EXPECT_EQ(player->silver, Value::integer(100000 - 1000 * charged)) << "every charge counts";
}

INSTANTIATE_TEST_SUITE_P(Odbc, OdbcRaceTest,
                         ::testing::Values(OdbcRace{"SQLite", freshOdbcSqliteDatabase, nullptr},
                                           OdbcRace{"SQLiteDeferredUnderTheFileLock", freshOdbcSqliteDatabase,
                                                    "deferred-file-lock"},
                                           OdbcRace{"PostgreSQL", freshOdbcPostgresDatabase, nullptr},
                                           OdbcRace{"MariaDB", freshOdbcMariadbDatabase, nullptr}),
                         [](const auto& testParam) { return std::string(testParam.param.name); });

}  // namespace
}  // namespace garden::testing
