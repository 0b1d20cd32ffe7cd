// Visits read on a second database (a standby), everything else on the primary: each transaction's
// kind picks its database, and the connections go back to the pool between transactions.

#include <gtest/gtest.h>

#include "page_recording/page_request.h"
#include "store/connection_pool.h"
#include "store/engines.h"
#include "store/read_routing_engines.h"
#include "tests/support/expected_output.h"
#include "tests/support/garden_text.h"
#include "tests/support/test_database.h"
#include "tests/support/value_printer.h"

namespace garden::testing {
namespace {

constexpr const char* kFarFuture = "2099-01-01 00:00:00";

class ReadRoutingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The same player in both: 2000 silver and two seeds on the primary, 1000 and one seed in
        // the copy the standby holds (as it was a moment earlier).
        primary.addPlayer("花匠", 2000);
        primary.setGarden("花匠", Value::text(gardenText("2", kFarFuture, {{3, "12;4;0"}})));
        standby.addPlayer("花匠", 1000);
        standby.setGarden("花匠", Value::text(gardenText("1", kFarFuture, {{3, "12;4;0"}})));
        pool = store::PooledStoreEngines::create(std::make_shared<store::GardenStoreEngines>(), 4);
        routing = std::make_shared<store::ReadRoutingEngines>(pool, primary.connectionString(),
                                                              standby.connectionString());
    }

    page_recording::PageOutcome runPage(page_recording::PageOperation operation,
                                        std::shared_ptr<page_recording::RecordedPage> page) {
        ComponentServices services;
        services.store = routing;
        page->setApplicationValue("dova_usermdb", Value::text(primary.connectionString()));
        return page_recording::runPage(services, page, operation);
    }

    TestDatabase primary;
    TestDatabase standby;
    std::shared_ptr<store::PooledStoreEngines> pool;
    std::shared_ptr<store::ReadRoutingEngines> routing;
};

Value silverIn(EngineConnection& connection) {
    return connection.selectFirstRow("select 银两 from 用户 where 姓名='花匠'", 3, 3)->columns.at(0).second;
}

TEST_F(ReadRoutingTest, EachTransactionReadsTheDatabaseOfItsKind) {
    struct Case {
        const char* what;
        std::optional<Transaction> kind;  // nothing: a statement outside a transaction
        std::int64_t silver;
    } cases[] = {{"a read transaction reads the standby", Transaction::Read, 1000},
                 {"a write transaction reads the primary", Transaction::Write, 2000},
                 {"a statement outside a transaction runs on the primary", std::nullopt, 2000}};
    auto connection = routing->connect(primary.connectionString());
    for (const Case& c : cases) {
        if (c.kind) {
            connection->begin(*c.kind);
        }
        EXPECT_EQ(silverIn(*connection), Value::integer(c.silver)) << c.what;
        if (c.kind) {
            connection->commit();
        }
    }
    // Another connection string is not routed: the standby's own string reads the standby.
    auto other = routing->connect(standby.connectionString());
    other->begin(Transaction::Write);
    EXPECT_EQ(silverIn(*other), Value::integer(1000));
    other->rollback();
}

TEST_F(ReadRoutingTest, AWriteGoesToThePrimaryAndTheConnectionsGoBackToThePool) {
    auto connection = routing->connect(primary.connectionString());
    connection->begin(Transaction::Write);
    connection->execute("update 用户 set 银两=银两-100 where 姓名='花匠'");
    connection->commit();
    connection->begin(Transaction::Read);
    EXPECT_EQ(silverIn(*connection), Value::integer(1000)) << "the standby has not replayed the write";
    connection->rollback();
    EXPECT_EQ(primary.player("花匠").silver, Value::integer(1900));
    EXPECT_EQ(standby.player("花匠").silver, Value::integer(1000));
    // Between transactions the routed connection holds none: each went back to the pool.
    EXPECT_EQ(pool->idleCount(primary.connectionString()), 1u);
    EXPECT_EQ(pool->idleCount(standby.connectionString()), 1u);
}

TEST_F(ReadRoutingTest, AVisitShowsTheStandbysGardenAndAnActionChangesThePrimary) {
    auto visit = std::make_shared<page_recording::RecordedPage>();
    visit->setSessionValue("dova_name", Value::text("访客"));
    visit->addQueryField("toname", "花匠");
    ASSERT_TRUE(runPage(page_recording::PageOperation::Show, visit).status.ok());
    // The standby's garden: one seed, where the primary's has two.
    EXPECT_EQ(visit->body(), expectedDrawing("1", 0, {{3, "12,4,0"}}));

    // Sowing bed 0 with a seed: the primary's row changes, the standby's copy does not.
    auto sow = std::make_shared<page_recording::RecordedPage>();
    sow->setSessionValue("dova_name", Value::text("花匠"));
    sow->addFormField("actid", "7");
    sow->addFormField("flowerid", "0");
    const auto outcome = runPage(page_recording::PageOperation::Dud, sow);
    ASSERT_TRUE(outcome.status.ok() && outcome.skipped.empty()) << outcome.status.description();
    EXPECT_EQ(primary.player("花匠").silver, Value::integer(1000));
    EXPECT_EQ(standby.player("花匠").silver, Value::integer(1000));
    EXPECT_EQ(standby.player("花匠").garden, Value::text(gardenText("1", kFarFuture, {{3, "12;4;0"}})));
}

}  // namespace
}  // namespace garden::testing
