// The sessions in the database: what one table creates, another table of the same database finds;
// ids are kept only as hashes; idle sessions expire by the wall clock.
#include "accounts/session_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "store/engines.h"
#include "tests/support/test_database.h"

namespace garden::accounts {
namespace {

// Two hosts' session tables on one database, on a clock the test moves.
class SessionTableTest : public ::testing::Test {
  protected:
    SessionTableTest() {
        accounts_->createTables();
        other_->createTables();
    }

    std::int64_t now_ = 1'800'000'000;
    SessionTable::WallClock clock_ = [this] { return now_; };
    garden::testing::TestDatabase database_;
    std::unique_ptr<store::AccountStore> accounts_ =
        store::openAccountStore(database_.connectionString(), false);
    std::unique_ptr<store::AccountStore> other_ =
        store::openAccountStore(database_.connectionString(), false);
    SessionTable sessions_{std::chrono::minutes(20), clock_};
    SessionTable otherHost_{std::chrono::minutes(20), clock_};
};

TEST_F(SessionTableTest, FindsWhatItCreatedOnEveryHostAndNothingElse) {
    const std::string id = sessions_.create(*accounts_, "小明");
    EXPECT_EQ(id.size(), 32u);
    for (auto* store : {accounts_.get(), other_.get()}) {
        auto found = otherHost_.find(*store, id);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->at("dova_name"), "小明");
    }

    std::string forged = id;
    forged[0] = forged[0] == 'a' ? 'b' : 'a';
    for (const std::string& other : {forged, std::string(32, '0'), id.substr(0, 31), id + "0", std::string(),
                                     std::string("../../etc/passwd"), std::string(32, 'G'),
                                     SessionTable::hashOf(id), std::string("' OR 1=1 --")}) {
        EXPECT_FALSE(sessions_.find(*accounts_, other)) << other;
    }
    // A logout on the other host ends it here too.
    otherHost_.remove(*other_, id);
    EXPECT_FALSE(sessions_.find(*accounts_, id));
}

// Sessions nobody brings back go in batches, the live ones stay, and a round ends at its batch count.
TEST_F(SessionTableTest, ExpiredSessionsAreRemovedInBatches) {
    const std::vector<std::string> kept = {sessions_.create(*accounts_, "小红"),
                                           sessions_.create(*accounts_, "小红")};
    // Sessions that ended long ago and whose browsers never came back.
    for (int i = 0; i < 1203; ++i) {
        accounts_->createSession(SessionTable::hashOf("old-" + std::to_string(i)), "小明", now_ - 1 - i % 50);
    }
    ASSERT_EQ(accounts_->removeExpiredSessions(now_, 0), 0) << "a batch of none removes none";

    EXPECT_EQ(otherHost_.removeExpired(*other_, 500, 2), 1000) << "two batches of 500, then the round ends";
    EXPECT_EQ(otherHost_.removeExpired(*other_, 500, 20), 203);
    EXPECT_EQ(otherHost_.removeExpired(*other_, 500, 20), 0);
    EXPECT_EQ(sessions_.live(*accounts_), 2);
    for (const auto& id : kept) {
        EXPECT_TRUE(sessions_.find(*accounts_, id));
    }
}

TEST_F(SessionTableTest, TheDatabaseKeepsTheHashOfTheIdNeverTheId) {
    const std::string id = sessions_.create(*accounts_, "小明");
    const std::string hash = SessionTable::hashOf(id);
    EXPECT_EQ(hash.size(), 64u);
    EXPECT_EQ(hash, SessionTable::hashOf(id));
    EXPECT_NE(hash, SessionTable::hashOf(id.substr(1)));
    // What a copy of the database shows: the hash opens the session, the id is nowhere.
    EXPECT_EQ(accounts_->touchSession(hash, now_, now_), std::optional<std::string>("小明"));
    EXPECT_EQ(accounts_->touchSession(id, now_, now_), std::nullopt);
}

TEST_F(SessionTableTest, IdsAreNotRepeated) {
    std::set<std::string> ids;
    for (int i = 0; i < 1000; ++i) {
        ids.insert(sessions_.create(*accounts_, "x"));
    }
    EXPECT_EQ(ids.size(), 1000u);
    EXPECT_EQ(sessions_.live(*accounts_), 1000);
}

TEST_F(SessionTableTest, ASessionExpiresAfterTheIdleTimeAndEachUseKeepsItAlive) {
    const std::string id = sessions_.create(*accounts_, "x");
    // Used every ten minutes it lives on well past twenty.
    for (int i = 0; i < 6; ++i) {
        now_ += 10 * 60;
        ASSERT_TRUE(otherHost_.find(*other_, id)) << i;
    }
    now_ += 20 * 60 + 1;
    EXPECT_FALSE(sessions_.find(*accounts_, id));
    EXPECT_EQ(sessions_.live(*accounts_), 0);
}

TEST_F(SessionTableTest, AUseWithinTheMinuteOnlyReadsAndTheExpiryStaysWithinAMinuteOfTheTimeout) {
    const std::string id = sessions_.create(*accounts_, "x");
    const std::int64_t created = now_;
    now_ += 59;
    ASSERT_TRUE(sessions_.find(*accounts_, id));  // not written: it moves the expiry by 59 s only
    // So the session ends 20 minutes after its creation rather than after this use: at most a
    // minute early, never late.
    now_ = created + 20 * 60 - 1;
    EXPECT_TRUE(sessions_.find(*accounts_, id));  // written now: 20 minutes from here
    now_ += 20 * 60 - 1;
    EXPECT_TRUE(sessions_.find(*accounts_, id));
    now_ += 20 * 60 + 1;
    EXPECT_FALSE(sessions_.find(*accounts_, id));
}

}  // namespace
}  // namespace garden::accounts
