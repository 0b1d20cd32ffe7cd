// A connection through a pooler in transaction mode (garden_pooling=transaction): the string's own
// parameter is taken out before libpq reads it, no startup options are sent (PgBouncer refuses
// them), and each transaction carries the system's timeouts itself, leaving nothing on the server
// connection for the next client of the pooler.

#include <gtest/gtest.h>

#include "myhua/frame/failure.h"
#include "store/engines.h"
#include "store/postgres/postgres_connection.h"
#include "tests/support/postgres_server.h"
#include "tests/support/value_printer.h"

namespace garden::testing {
namespace {

TEST(PoolingChoiceTest, TheParameterIsTakenOutOfTheString) {
    struct Case {
        const char* given;
        const char* passedOn;
        bool pooled;
    } cases[] = {
        {"postgresql://h/garden", "postgresql://h/garden", false},
        {"postgresql://h/garden?connect_timeout=2", "postgresql://h/garden?connect_timeout=2", false},
        {"postgresql://h/garden?garden_pooling=transaction", "postgresql://h/garden", true},
        {"postgresql://h/garden?garden_pooling=transaction&connect_timeout=2",
         "postgresql://h/garden?connect_timeout=2", true},
        {"postgresql://h/garden?connect_timeout=2&garden_pooling=transaction",
         "postgresql://h/garden?connect_timeout=2", true},
        {"postgresql://h1:1,h2:2/garden?a=1&garden_pooling=transaction&b=2",
         "postgresql://h1:1,h2:2/garden?a=1&b=2", true},
        // Another parameter whose name ends the same is not this one.
        {"postgresql://h/garden?xgarden_pooling=transaction",
         "postgresql://h/garden?xgarden_pooling=transaction", false},
    };
    for (const Case& c : cases) {
        const store::PoolingChoice choice = store::poolingChoice(c.given);
        EXPECT_EQ(choice.connectionString, c.passedOn) << c.given;
        EXPECT_EQ(choice.transactionPooling, c.pooled) << c.given;
    }
}

TEST(PoolingChoiceTest, AnotherPoolingModeIsRefusedWithTheOneUnderstood) {
    try {
        store::poolingChoice("postgresql://h/garden?garden_pooling=session");
        ADD_FAILURE() << "garden_pooling=session was taken";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.code, error::kInvalidConnection);
        EXPECT_NE(failure.description.find("garden_pooling=transaction"), std::string::npos)
            << failure.description;
    }
}

class PostgresPoolingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        GARDEN_NEED_POSTGRES();
        db_ = std::make_unique<PostgresScratchDatabase>();
    }
    std::unique_ptr<PostgresScratchDatabase> db_;
};

Value lockTimeout(EngineConnection& connection) {
    return connection.selectFirstRow("select current_setting('lock_timeout') as t", 3, 3)
        ->columns.at(0)
        .second;
}

TEST_F(PostgresPoolingTest, TheTimeoutsComeWithEachTransactionAndStayOffTheServerConnection) {
    struct Case {
        const char* what;
        std::string connectionString;
        const char* inTransaction;
        const char* outside;  // on the server connection itself, as the pooler's next client finds it
    } cases[] = {{"direct", db_->connectionString(), "10s", "10s"},
                 {"through a pooler", db_->connectionString() + "&garden_pooling=transaction", "10s", "0"}};
    store::GardenStoreEngines engines;
    for (const Case& c : cases) {
        auto connection = engines.connect(c.connectionString);
        for (const Transaction kind : {Transaction::Read, Transaction::Write}) {
            connection->begin(kind);
            EXPECT_EQ(lockTimeout(*connection), Value::text(c.inTransaction)) << c.what;
            connection->commit();
        }
        EXPECT_EQ(lockTimeout(*connection), Value::text(c.outside)) << c.what;

        // The accounts' transactions too.
        store::PostgresDatabase database(c.connectionString);
        std::string seen;
        database.transaction([&] {
            const store::PgResult result = database.run("select current_setting('statement_timeout')");
            seen = PQgetvalue(result.get(), 0, 0);
            return true;
        });
        EXPECT_EQ(seen, "30s") << c.what;
    }
}

}  // namespace
}  // namespace garden::testing
