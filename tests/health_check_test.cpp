// /healthz answers 503 when any table a game request or a login needs is missing or lacks a column
// the host reads, so that a load balancer takes a broken host out.
#include <gtest/gtest.h>

#include <string>

#include "myhua/frame/failure.h"
#include "store/engines.h"
#include "tests/support/each_engine_fixture.h"
#include "tests/support/test_host.h"

namespace garden::testing {
namespace {

struct Breakage {
    const char* what;
    const char* sql;
};

// Each of these leaves the garden unable to answer some request.
const Breakage kBreakages[] = {
    {"no player table", "DROP TABLE 用户"},
    {"a player table without the item list",
     "ALTER TABLE 用户 RENAME TO old_players; CREATE TABLE 用户 (姓名 TEXT PRIMARY KEY, 银两 INTEGER, "
     "会员 BOOLEAN, 会员等级 INTEGER, hua TEXT)"},
    {"no accounts", "DROP TABLE garden_accounts"},
    {"no sessions", "DROP TABLE garden_sessions"},
    {"no login attempts", "DROP TABLE garden_login_attempts"},
};

class HealthProbeTest : public EachEngineTest {};

TEST_P(HealthProbeTest, ReadsEveryTableAndFailsWhenOneIsMissing) {
    if (passedOver()) {
        return;
    }
    for (const Breakage& b : kBreakages) {
        TestDatabase database(GetParam());
        const auto store = store::openAccountStore(database.connectionString(), false);
        store->createTables();
        EXPECT_NO_THROW(store->readEveryTable()) << b.what;
        database.exec(b.sql);
        EXPECT_THROW(store->readEveryTable(), Failure) << b.what;  // the same connection, noticed at once
        EXPECT_THROW(store::openAccountStore(database.connectionString(), false)->readEveryTable(), Failure)
            << b.what;
    }
}

GARDEN_ON_EACH_ENGINE(HealthProbeTest);

TEST(HealthCheckOverHttp, AnswersServiceUnavailableWhenATableIsMissing) {
    for (const Breakage& b : kBreakages) {
        TestHost host;
        HttpClient client(host.port());
        ASSERT_EQ(client.get("/healthz").status, 200) << b.what;
        host.database().exec(b.sql);
        const HttpReply broken = client.get("/healthz");
        EXPECT_EQ(broken.status, 503) << b.what;
        EXPECT_NE(broken.body.find("request id"), std::string::npos) << broken.body;
        EXPECT_FALSE(host.log().empty()) << b.what;  // the detail is in the log
    }
}

}  // namespace
}  // namespace garden::testing
