// A commit whose connection is lost (the server failed over or restarted) has an unknown outcome:
// the failure says so, and it is no transaction conflict, so the host never runs the request again.

#include <gtest/gtest.h>

#include "myhua/frame/failure.h"
#include "store/engines.h"
#include "store/player_admin.h"
#include "tests/support/postgres_server.h"
#include "tests/support/value_printer.h"

namespace garden::testing {
namespace {

TEST(PostgresLostCommitTest, ACommitThatLosesItsConnectionSaysItsOutcomeIsUnknown) {
    GARDEN_NEED_POSTGRES();
    PostgresScratchDatabase db;
    auto admin = store::openPlayerAdmin(db.connectionString(), /*create=*/true);
    admin->createTables();
    admin->addPlayer({"园丁", 5000, false, 0});
    store::GardenStoreEngines engines;
    auto connection = engines.connect(db.connectionString());
    connection->begin(Transaction::Write);
    connection->execute("update 用户 set 银两=银两-1000 where 姓名='园丁'");
    ASSERT_GT(db.endConnections(), 0);
    try {
        connection->commit();
        ADD_FAILURE() << "the commit on an ended connection succeeded";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.code, error::kDatabase);
        EXPECT_FALSE(failure.conflict) << "a conflict is run again";
        EXPECT_NE(failure.description.find("may have been kept or not"), std::string::npos)
            << failure.description;
    }
    // Here the server ended the connection before the commit arrived: nothing was kept.
    EXPECT_EQ(admin->readPlayer("园丁")->silver, Value::integer(5000));
}

}  // namespace
}  // namespace garden::testing
