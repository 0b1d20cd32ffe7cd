// The host's pool of SQLite connections: reuse, and that a connection comes back clean.

#include "store/connection_pool.h"

#include <gtest/gtest.h>

#include <future>

#include "store/engines.h"
#include "tests/support/test_database.h"

namespace garden::testing {
namespace {

using namespace std::chrono_literals;

class ConnectionPoolTest : public ::testing::Test {
  protected:
    ConnectionPoolTest() { db.addPlayer("甲", 5000); }

    TestDatabase db;
    std::shared_ptr<store::PooledStoreEngines> pool =
        store::PooledStoreEngines::create(std::make_shared<store::GardenStoreEngines>(), 2);
};

TEST_F(ConnectionPoolTest, ADroppedConnectionWaitsInThePoolForTheNextRequest) {
    const std::string cs = db.connectionString();
    EXPECT_EQ(pool->idleCount(cs), 0u);
    {
        auto first = pool->connect(cs);
        auto second = pool->connect(cs);
        auto third = pool->connect(cs);
    }
    EXPECT_EQ(pool->idleCount(cs), 2u);  // the third is closed: at most two wait
    auto again = pool->connect(cs);
    EXPECT_EQ(pool->idleCount(cs), 1u);
    EXPECT_EQ(pool->idleCount("sqlite:/elsewhere.db"), 0u);
}

TEST_F(ConnectionPoolTest, AConnectionComesBackRolledBackAndWithoutTheWriteLock) {
    const std::string cs = db.connectionString();
    {
        auto connection = pool->connect(cs);
        connection->begin(Transaction::Write);
        connection->execute("update 用户 set 银两=银两-1000 where 姓名='甲'");
        // dropped without commit, as a request that failed half-way
    }
    EXPECT_EQ(db.player("甲").silver.toNumber(), 5000);

    // Both pooled connections can now write one after the other; a write gate or SQLite lock
    // left behind by the dropped request would make the second wait for ever.
    auto writer = std::async(std::launch::async, [&] {
        for (int i = 0; i < 3; ++i) {
            auto connection = pool->connect(cs);
            connection->begin(Transaction::Write);
            connection->execute("update 用户 set 银两=银两-1000 where 姓名='甲'");
            connection->commit();
        }
    });
    ASSERT_EQ(writer.wait_for(20s), std::future_status::ready);
    writer.get();
    EXPECT_EQ(db.player("甲").silver.toNumber(), 2000);
}

TEST_F(ConnectionPoolTest, AConnectionThatCannotOpenIsNotPooled) {
    EXPECT_ANY_THROW(pool->connect("sqlite:/no/such/folder/garden.db"));
    EXPECT_EQ(pool->idleCount("sqlite:/no/such/folder/garden.db"), 0u);
}

}  // namespace
}  // namespace garden::testing
