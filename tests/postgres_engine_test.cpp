// What the PostgreSQL engine does beyond the contract every engine keeps: writers of different
// players never wait for each other, a conflict gives up the whole transaction and the host runs
// the request again, connections the server ended are replaced, and the host's own tables.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <latch>
#include <thread>

#include "myhua/frame/failure.h"
#include "page_recording/page_request.h"
#include "store/connection_pool.h"
#include "store/engines.h"
#include "store/postgres/postgres_accounts.h"
#include "store/postgres/postgres_connection.h"
#include "tests/support/failure_code.h"
#include "tests/support/garden_text.h"
#include "tests/support/postgres_server.h"
#include "tests/support/value_printer.h"
#include "web/component_page.h"

namespace garden::testing {
namespace {

constexpr int kCursor = 3;
constexpr int kLock = 3;
// A tick time no test reaches: the growth tick writes nothing.
constexpr const char* kFarFuture = "2099-01-01 00:00:00";

class PostgresEngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        GARDEN_NEED_POSTGRES();
        db_ = std::make_unique<PostgresScratchDatabase>();
        admin_ = store::openPlayerAdmin(uri(), /*create=*/true);
        admin_->createTables();
        store::openAccountStore(uri(), /*create=*/true)->createTables();
    }

    const std::string& uri() const { return db_->connectionString(); }
    // The same database with a lock timeout of a fifth of a second, so that a wait shows as a failure.
    std::string impatientUri() const { return uri() + "&options=-c%20lock_timeout%3D200ms"; }

    Value silverOf(const std::string& name) { return admin_->readPlayer(name)->silver; }
    std::string gardenOf(const std::string& name) { return admin_->readPlayer(name)->garden.toText(); }

    store::GardenStoreEngines engines_;
    std::unique_ptr<PostgresScratchDatabase> db_;
    std::unique_ptr<store::PlayerAdmin> admin_;
};

// --- Locks --------------------------------------------------------------------------------------

TEST_F(PostgresEngineTest, AWriterLocksOnlyItsOwnPlayer) {
    admin_->addPlayer({"甲", 5000, false, 0});
    admin_->addPlayer({"乙", 5000, false, 0});
    auto first = engines_.connect(uri());
    first->begin(Transaction::Write);
    ASSERT_TRUE(first->selectFirstRow("select 银两 from 用户 where 姓名='甲'", kCursor, kLock).has_value());

    // 乙's request runs to its commit while 甲's holds its lock: it would give up after 200 ms if
    // it waited.
    auto other = engines_.connect(impatientUri());
    other->begin(Transaction::Write);
    ASSERT_TRUE(other->selectFirstRow("select 银两 from 用户 where 姓名='乙'", kCursor, kLock).has_value());
    other->execute("update 用户 set 银两=银两-1000 where 姓名='乙'");
    other->commit();

    // A second request of 甲 waits for the first: here it gives up at its lock timeout.
    auto same = engines_.connect(impatientUri());
    same->begin(Transaction::Write);
    EXPECT_EQ(failureCode([&] {
                  (void)same->selectFirstRow("select 银两 from 用户 where 姓名='甲'", kCursor, kLock);
              }),
              error::kDatabase);
    same->rollback();
    // Readers never wait for a writer.
    auto reader = engines_.connect(impatientUri());
    reader->begin(Transaction::Read);
    EXPECT_EQ(*reader->selectFirstRow("select 银两 from 用户 where 姓名='甲'", kCursor, kLock)
                   ->columns[0]
                   .second.exactWhole64(),
              5000);
    reader->commit();

    first->execute("update 用户 set 银两=银两-1000 where 姓名='甲'");
    first->commit();
    same->begin(Transaction::Write);
    EXPECT_EQ(
        same->selectFirstRow("select 银两 from 用户 where 姓名='甲'", kCursor, kLock)->columns[0].second,
        Value::integer(4000));
    same->commit();
    EXPECT_EQ(silverOf("乙"), Value::integer(4000));
}

// --- Round trips ---------------------------------------------------------------------------------

// The transactions of this database whose BEGIN has reached the server and that are still open.
long long openTransactions(const std::string& uri, const std::string& database) {
    store::PostgresDatabase watcher(uri);
    const store::PgResult result = watcher.run(
        "SELECT count(*) FROM pg_stat_activity WHERE datname = $1 AND state LIKE 'idle in transaction%'",
        {database});
    return std::stoll(PQgetvalue(result.get(), 0, 0));
}

TEST_F(PostgresEngineTest, ATransactionsBeginTravelsWithItsFirstStatementAndAFailingOneFailsAlone) {
    admin_->addPlayer({"甲", 5000, false, 0});
    auto connection = engines_.connect(uri());
    connection->begin(Transaction::Write);
    EXPECT_EQ(openTransactions(uri(), db_->name()), 0) << "BEGIN went out before any statement";
    // The first statement fails under its own savepoint; the transaction it opened goes on.
    EXPECT_EQ(failureCode([&] { (void)connection->selectFirstRow("select x from missing", kCursor, kLock); }),
              error::kDatabase);
    EXPECT_EQ(openTransactions(uri(), db_->name()), 1);
    connection->execute("update 用户 set 银两=银两-1000 where 姓名='甲'");
    connection->commit();
    EXPECT_EQ(openTransactions(uri(), db_->name()), 0);
    EXPECT_EQ(silverOf("甲"), Value::integer(4000));

    // A transaction without statements sends nothing and commits nothing; the next one works.
    connection->begin(Transaction::Read);
    connection->commit();
    connection->begin(Transaction::Read);
    EXPECT_EQ(connection->selectFirstRow("select 银两 from 用户 where 姓名='甲'", kCursor, kLock)
                  ->columns[0]
                  .second,
              Value::integer(4000));
    EXPECT_EQ(openTransactions(uri(), db_->name()), 1);
    connection->rollback();
    EXPECT_EQ(openTransactions(uri(), db_->name()), 0);
}

// Two transactions that each wait for the other's row: the server gives one of them up.
TEST_F(PostgresEngineTest, ADeadlockGivesUpOneTransactionWhole) {
    admin_->addPlayer({"甲", 5000, false, 0});
    admin_->addPlayer({"乙", 5000, false, 0});
    auto a = engines_.connect(uri());
    auto b = engines_.connect(uri());
    a->begin(Transaction::Write);
    b->begin(Transaction::Write);
    a->execute("update 用户 set 银两=银两-1,hua='a' where 姓名='甲'");
    b->execute("update 用户 set 银两=银两-2,hua='b' where 姓名='乙'");

    // Each then needs the other's row; whichever the server gives up fails with a conflict.
    struct Side {
        EngineConnection* connection;
        std::string sql;
        bool conflict = false;
        std::string other;
    } sides[] = {{a.get(), "update 用户 set 银两=银两-1,hua='a' where 姓名='乙'", false, ""},
                 {b.get(), "update 用户 set 银两=银两-2,hua='b' where 姓名='甲'", false, ""}};
    auto cross = [](Side& side) {
        try {
            side.connection->execute(side.sql);
        } catch (const Failure& failure) {
            if (!failure.conflict) {
                side.other = failure.description;
                return;
            }
            side.conflict = true;
            // Everything after a conflict fails as well, with a conflict, the commit too: nothing
            // of it is kept.
            try {
                side.connection->execute("update 用户 set w7='after the conflict'");
                side.other = "a statement after the conflict ran";
            } catch (const Failure& after) {
                if (!after.conflict) {
                    side.other = "a statement after the conflict failed otherwise: " + after.description;
                }
            }
            try {
                side.connection->commit();
                side.other += " the commit after the conflict succeeded";
            } catch (const Failure& after) {
                if (!after.conflict) {
                    side.other += " the commit after the conflict failed otherwise: " + after.description;
                }
            }
            return;
        }
        side.connection->commit();
    };
    std::thread first([&] { cross(sides[0]); });
    cross(sides[1]);
    first.join();
    EXPECT_EQ(sides[0].other, "");
    EXPECT_EQ(sides[1].other, "");
    ASSERT_NE(sides[0].conflict, sides[1].conflict) << "exactly one transaction is given up";
    const bool aWon = sides[1].conflict;
    EXPECT_EQ(silverOf("甲"), Value::integer(aWon ? 4999 : 4998));
    EXPECT_EQ(silverOf("乙"), Value::integer(aWon ? 4999 : 4998));
    EXPECT_EQ(gardenOf("甲"), aWon ? "a" : "b");
    EXPECT_EQ(gardenOf("乙"), aWon ? "a" : "b");
    EXPECT_TRUE(admin_->readPlayer("甲")->items.isNull());
    // The connection that met the conflict serves the next transaction.
    Side& loser = aWon ? sides[1] : sides[0];
    loser.connection->begin(Transaction::Write);
    loser.connection->execute("update 用户 set hua='again' where 姓名='甲'");
    loser.connection->commit();
    EXPECT_EQ(gardenOf("甲"), "again");
}

// --- The host starts a conflicting request again ------------------------------------------------

TEST_F(PostgresEngineTest, ARequestThatMeetsAConflictRunsAgainFromAFreshPage) {
    // The server reports a serialization failure for the first updates of 用户, as it does when a
    // concurrent transaction got in the way; a sequence counts them across rolled-back transactions.
    db_->exec("CREATE SEQUENCE forced_conflicts");
    db_->exec("CREATE TABLE conflicts_to_force (n BIGINT NOT NULL)");
    db_->exec(
        "CREATE FUNCTION force_conflict() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "IF nextval('forced_conflicts') <= (SELECT n FROM conflicts_to_force) THEN "
        "RAISE EXCEPTION 'forced for the test' USING ERRCODE = 'serialization_failure'; END IF; "
        "RETURN NEW; END $$");
    db_->exec(
        "CREATE TRIGGER force_conflict BEFORE UPDATE ON 用户 FOR EACH ROW EXECUTE FUNCTION force_conflict()");

    struct Case {
        int conflicts;
        unsigned status;
        int retries;
        std::int64_t silverAfter;
    } cases[] = {
        {0, 200, 0, 9000},
        {2, 200, 2, 9000},                        // the third attempt goes through, charged once
        {web::kConflictAttempts, 503, 2, 10000},  // every attempt meets one: nothing is kept
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.conflicts);
        const std::string player = "园丁" + std::to_string(n++);
        admin_->addPlayer({player, 10000, false, 0});
        ASSERT_TRUE(admin_->setGarden(player, Value::text(gardenText("2", kFarFuture, {{5, "12;3;2"}}))));
        db_->exec("DELETE FROM conflicts_to_force");
        db_->exec("INSERT INTO conflicts_to_force VALUES (" + std::to_string(c.conflicts) + ")");
        db_->exec("SELECT setval('forced_conflicts', 1, false)");

        ComponentServices services;
        services.store = store::PooledStoreEngines::create(std::make_shared<store::GardenStoreEngines>(), 2);
        web::Metrics metrics;
        std::FILE* logFile = std::tmpfile();
        ASSERT_NE(logFile, nullptr);
        web::RequestLog log(logFile, false);
        web::ComponentCall call;
        call.operation = page_recording::PageOperation::Dud;
        call.target = "/garden/show.asp";
        call.form = {{"actid", "2"}, {"flowerid", "5"}};  // the right care for bed 5
        call.playerName = player;
        call.connectionString = uri();
        call.requestId = "test";
        const auto response = web::runComponentPage(services, call, metrics, log);
        std::fclose(logFile);

        EXPECT_EQ(response.result_int(), c.status);
        EXPECT_NE(
            metrics.render(0).find("garden_transaction_retries_total " + std::to_string(c.retries) + "\n"),
            std::string::npos);
        EXPECT_EQ(silverOf(player), Value::integer(c.silverAfter));
        EXPECT_EQ(gardenOf(player),
                  gardenText("2", kFarFuture, {{5, c.status == 200 ? "13;3;0" : "12;3;2"}}));
    }
}

// --- Connections the server ends ----------------------------------------------------------------

// Requests run on a pool while the server ends every connection of the database again and again,
// as a restart does: each request succeeds or fails as a whole, and the pool serves the next
// requests without a new pool.
TEST_F(PostgresEngineTest, EndedConnectionsAreReplacedAndNoRequestIsHalfApplied) {
    constexpr int kWorkers = 4;
    constexpr int kRequestsPerWorker = 40;
    admin_->addPlayer({"园丁", 10'000'000, false, 0});
    // Seed collection on a bed that is not ripe: two updates of 1000 silver, three seeds in the second.
    ASSERT_TRUE(admin_->setGarden("园丁", Value::text(gardenText("0", kFarFuture, {{4, "57;2;0"}}))));
    ComponentServices services;
    services.store =
        store::PooledStoreEngines::create(std::make_shared<store::GardenStoreEngines>(), kWorkers);
    auto request = [&] {
        auto page = std::make_shared<page_recording::RecordedPage>();
        page->setApplicationValue("dova_usermdb", Value::text(uri()));
        page->setSessionValue("dova_name", Value::text("园丁"));
        page->addFormField("actid", "6");
        page->addFormField("flowerid", "4");
        const auto outcome = page_recording::runPage(services, page, page_recording::PageOperation::Dud);
        return outcome.status.ok() && outcome.skipped.empty();
    };

    std::atomic<int> succeeded{0};
    std::atomic<int> failed{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&] {
            for (int i = 0; i < kRequestsPerWorker; ++i) {
                ++(request() ? succeeded : failed);
            }
        });
    }
    int ended = 0;
    std::thread ender([&] {
        while (!done) {
            ended += db_->endConnections();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    for (auto& worker : workers) {
        worker.join();
    }
    done = true;
    ender.join();

    EXPECT_GT(ended, 0) << "the server ended no connection: the test proved nothing";
    EXPECT_EQ(succeeded + failed, kWorkers * kRequestsPerWorker);
    // Every committed request took 2000 silver and gave three seeds: none did one without the other.
    const std::int64_t spent = 10'000'000 - *silverOf("园丁").exactWhole64();
    ASSERT_EQ(spent % 2000, 0) << "a request was half applied";
    const std::int64_t committed = spent / 2000;
    EXPECT_EQ(gardenOf("园丁"), gardenText(std::to_string(3 * committed), kFarFuture, {{4, "57;2;0"}}));
    EXPECT_GE(committed, succeeded.load());
    EXPECT_LE(committed, succeeded.load() + failed.load());
    // The pool recovers without a restart of anything.
    EXPECT_TRUE(request());
    EXPECT_TRUE(request());
}

// --- The host's tables --------------------------------------------------------------------------

TEST_F(PostgresEngineTest, InitMakesThePlayerTableWithItsKindsOfColumns) {
    db_->exec(
        "CREATE TABLE column_kinds AS SELECT column_name::text AS name, data_type::text AS kind "
        "FROM information_schema.columns WHERE table_name = '用户'");
    auto connection = engines_.connect(uri());
    connection->begin(Transaction::Read);
    const std::pair<const char*, const char*> expected[] = {{"姓名", "text"},    {"银两", "bigint"},
                                                            {"会员", "boolean"}, {"会员等级", "bigint"},
                                                            {"hua", "text"},     {"w7", "text"}};
    for (const auto& [name, kind] : expected) {
        const auto row = connection->selectFirstRow(
            std::string("select kind from column_kinds where name='") + name + "'", kCursor, kLock);
        ASSERT_TRUE(row.has_value()) << name;
        EXPECT_EQ(row->columns[0].second, Value::text(kind)) << name;
    }
    connection->commit();
    // A second init leaves the table and its rows as they are.
    admin_->addPlayer({"甲", 1, true, 2});
    admin_->createTables();
    EXPECT_EQ(admin_->readPlayer("甲")->member, Value::boolean(true));
}

TEST_F(PostgresEngineTest, AccountsAndSessionsLiveInTheDatabase) {
    store::PostgresAccountStore accounts(uri());
    using Outcome = store::AccountBook::SignUpResult::Outcome;
    EXPECT_EQ(accounts.signUp("甲", "key-甲", "hash-1", 7000).outcome, Outcome::Created);
    EXPECT_EQ(accounts.signUp("甲", "key-甲", "hash-2", 7000).outcome, Outcome::NameTaken)
        << "a name is taken once";
    admin_->addPlayer({"乙", 1, false, 0});
    EXPECT_EQ(accounts.signUp("乙", "key-乙", "hash-3", 7000).outcome, Outcome::NameTaken)
        << "a row without an account is taken too";
    EXPECT_EQ(accounts.passwordHash("甲"), std::optional<std::string>("hash-1"));
    EXPECT_EQ(accounts.passwordHash("乙"), std::nullopt);
    EXPECT_TRUE(accounts.setPasswordHash("乙", "hash-4"));
    EXPECT_FALSE(accounts.setPasswordHash("丙", "hash-5"));
    EXPECT_EQ(accounts.passwordHash("乙"), std::optional<std::string>("hash-4"));
    const auto purse = accounts.purse("甲");
    ASSERT_TRUE(purse.has_value());
    EXPECT_EQ(purse->silver, Value::integer(7000));
    EXPECT_EQ(purse->member, Value::boolean(false));
    EXPECT_EQ(accounts.purse("丙").has_value(), false);

    // A session made through one store is seen through another, as by a second host.
    store::PostgresAccountStore otherHost(uri());
    accounts.createSession("id-1", "甲", 1000);
    accounts.createSession("id-2", "乙", 2000);
    // Only read (as on a standby): the row as it is.
    const auto read = otherHost.readSession("id-2");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->name, "乙");
    EXPECT_EQ(read->expiresAt, 2000);
    EXPECT_FALSE(otherHost.readSession("nobody").has_value());
    EXPECT_EQ(otherHost.touchSession("id-1", 999, 1500), std::optional<std::string>("甲"));
    EXPECT_EQ(accounts.touchSession("id-1", 1400, 1600), std::optional<std::string>("甲"))
        << "the expiry moved";
    EXPECT_EQ(accounts.touchSession("id-1", 1600, 1700), std::nullopt) << "expired at 1600";
    EXPECT_EQ(accounts.touchSession("nobody", 0, 1), std::nullopt);
    EXPECT_EQ(otherHost.liveSessions(1600), 1) << "only id-2: id-1 has expired";
    otherHost.removeSession("id-2");
    EXPECT_EQ(accounts.touchSession("id-2", 0, 3000), std::nullopt) << "ended on the other host";
    EXPECT_EQ(accounts.liveSessions(0), 0);
    // An expiry that would move by less than a minute is left as it is.
    accounts.createSession("id-3", "甲", 5000);
    EXPECT_EQ(accounts.touchSession("id-3", 100, 5030), std::optional<std::string>("甲"));
    EXPECT_EQ(accounts.touchSession("id-3", 5000, 6000), std::nullopt);
}

// Expired sessions go in batches, and while one host's sweep holds its turn another removes nothing.
TEST_F(PostgresEngineTest, ExpiredSessionsAreSweptInBatchesByOneHostAtATime) {
    store::PostgresAccountStore accounts(uri());
    for (int i = 0; i < 7; ++i) {
        accounts.createSession("old-" + std::to_string(i), "甲", 100);
    }
    accounts.createSession("alive", "甲", 5000);
    {
        // Another host's sweep, in the middle of its round.
        store::PostgresDatabase otherHost(uri());
        otherHost.run("SELECT pg_advisory_lock(" + std::to_string(store::kSessionSweepLock) + ")");
        EXPECT_EQ(accounts.removeExpiredSessions(1000, 5), 0) << "the other host's turn";
        otherHost.run("SELECT pg_advisory_unlock(" + std::to_string(store::kSessionSweepLock) + ")");
    }
    EXPECT_EQ(accounts.removeExpiredSessions(1000, 5), 5);
    EXPECT_EQ(accounts.removeExpiredSessions(1000, 5), 2);
    EXPECT_EQ(accounts.removeExpiredSessions(1000, 5), 0);
    EXPECT_EQ(accounts.touchSession("alive", 1000, 5000), std::optional<std::string>("甲"));
}

}  // namespace
}  // namespace garden::testing
