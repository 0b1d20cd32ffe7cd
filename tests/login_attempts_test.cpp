// The login limits counted in the database: every host of one database shares them, an address
// that is refused never reaches the names, and the table forgets what has filled up again.
#include "accounts/login_attempts.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "store/engines.h"
#include "tests/support/each_engine_fixture.h"
#include "tests/support/test_host.h"

namespace garden::testing {
namespace {

using namespace std::chrono_literals;

// The real store, with the buckets each attempt reached written down.
class RecordingLedger final : public store::AttemptLedger {
  public:
    explicit RecordingLedger(store::AttemptLedger& real) : real_(real) {}
    std::optional<std::int64_t> takeAttempt(std::string_view kind, std::string_view subject, Rule rule,
                                            std::int64_t nowMs) override {
        taken.push_back(std::string(kind) + " " + std::string(subject));
        return real_.takeAttempt(kind, subject, rule, nowMs);
    }
    void forgetAttemptsBefore(std::int64_t beforeMs) override {
        ++forgotten;
        real_.forgetAttemptsBefore(beforeMs);
    }
    std::vector<std::string> taken;
    int forgotten = 0;

  private:
    store::AttemptLedger& real_;
};

std::int64_t sqliteRows(const std::string& path, const std::string& table) {
    sqlite3* handle = nullptr;
    std::int64_t rows = -1;
    if (sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* count = nullptr;
        const std::string sql = "SELECT count(*) FROM " + table;
        if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &count, nullptr) == SQLITE_OK &&
            sqlite3_step(count) == SQLITE_ROW) {
            rows = sqlite3_column_int64(count, 0);
        }
        sqlite3_finalize(count);
    }
    sqlite3_close(handle);
    return rows;
}

// Two hosts' limits on one database, each with its own connection, on a clock the test moves.
class SharedLoginLimits : public EachEngineTest {
  protected:
    void SetUp() override {
        EachEngineTest::SetUp();
        if (passedOver()) {
            return;
        }
        for (auto& store : stores_) {
            store = store::openAccountStore(db.connectionString(), false);
            store->createTables();
        }
    }
    static accounts::LoginLimits limits() {
        accounts::LoginLimits l;  // the shipped limits: 5 then one per 12 s, 30 then one per 2 s
        return l;
    }
    std::int64_t now_ = 1'800'000'000'000;
    accounts::LoginAttempts::WallClock clock_ = [this] { return now_; };
    accounts::LoginAttempts hosts_[2] = {accounts::LoginAttempts(limits(), clock_),
                                         accounts::LoginAttempts(limits(), clock_)};
    std::unique_ptr<store::AccountStore> stores_[2];
};

TEST_P(SharedLoginLimits, FiveLoginsToOneNameOverBothHostsThenOneEveryTwelveSeconds) {
    if (passedOver()) {
        return;
    }
    // Each attempt from an address of its own, so that only the name's limit is at work.
    int attempt = 0;
    auto take = [&](int host) {
        const std::string address = "203.0.113." + std::to_string(++attempt);
        return hosts_[host].take(*stores_[host], address, std::string_view("victim"));
    };
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(take(i % 2)) << i;
    }
    for (int host : {0, 1}) {
        const auto refused = take(host);
        ASSERT_TRUE(refused) << host;
        EXPECT_TRUE(refused->byName);
        EXPECT_EQ(refused->wait, 12s);
    }
    now_ += 6'000;
    const auto halfway = take(1);
    ASSERT_TRUE(halfway);
    EXPECT_EQ(halfway->wait, 6s);
    now_ += 6'000;
    EXPECT_FALSE(take(1));  // one came back, on whichever host...
    EXPECT_TRUE(take(0));   // ...and only one
    // Another name is counted on its own.
    EXPECT_FALSE(hosts_[0].take(*stores_[0], "198.51.100.1", std::string_view("bystander")));
}

TEST_P(SharedLoginLimits, ThirtyAttemptsFromOneAddressOverBothHostsThenOneEveryTwoSeconds) {
    if (passedOver()) {
        return;
    }
    for (int i = 0; i < 30; ++i) {
        const std::string name = "name" + std::to_string(i);  // a name each: only the address counts
        EXPECT_FALSE(hosts_[i % 2].take(*stores_[i % 2], "192.0.2.9", std::string_view(name))) << i;
    }
    for (int host : {0, 1}) {
        const auto refused = hosts_[host].take(*stores_[host], "192.0.2.9", std::nullopt);  // a sign-up
        ASSERT_TRUE(refused) << host;
        EXPECT_FALSE(refused->byName);
        EXPECT_EQ(refused->wait, 2s);
    }
    now_ += 2'000;
    EXPECT_FALSE(hosts_[1].take(*stores_[1], "192.0.2.9", std::nullopt));
    EXPECT_TRUE(hosts_[0].take(*stores_[0], "192.0.2.9", std::nullopt));
    EXPECT_FALSE(hosts_[0].take(*stores_[0], "192.0.2.10", std::nullopt));
}

TEST_P(SharedLoginLimits, ARefusedAddressNeverReachesTheNamesAndIdleBucketsAreForgotten) {
    if (passedOver()) {
        return;
    }
    RecordingLedger ledger(*stores_[0]);
    for (int i = 0; i < 200; ++i) {
        const std::string name = "sprayed" + std::to_string(i);
        const auto refused = hosts_[0].take(ledger, "192.0.2.7", std::string_view(name));
        EXPECT_EQ(refused.has_value(), i >= 30) << i;
    }
    std::vector<std::string> names;
    for (const std::string& bucket : ledger.taken) {
        if (bucket.starts_with("name ")) {
            names.push_back(bucket);
        }
    }
    EXPECT_EQ(ledger.taken.size(), 230u);  // 200 for the address, 30 for the names it let through
    ASSERT_EQ(names.size(), 30u);
    EXPECT_EQ(names.back(), "name sprayed29");

    // A minute on, every bucket has filled up again: the next attempt forgets them, so the table
    // holds only the newcomer's two.
    EXPECT_EQ(ledger.forgotten, 1);  // the first attempt's sweep found nothing yet
    now_ += 60'000;
    EXPECT_FALSE(hosts_[0].take(ledger, "192.0.2.8", std::string_view("newcomer")));
    EXPECT_EQ(ledger.forgotten, 2);
    if (GetParam() == EngineKind::Sqlite) {
        EXPECT_EQ(sqliteRows(db.path(), "garden_login_attempts"), 2);
    }
}

GARDEN_ON_EACH_ENGINE(SharedLoginLimits);

// Two garden hosts on one database: the sixth wrong password to one name gets 429, whichever
// host it reaches, and so does the attempt from one address past its burst. (The refills are slow
// here, so that password checks on a loaded machine give nothing back meanwhile.)
TEST(SharedLoginLimitsOverHttp, TwoHostsOnOneDatabaseShareTheLimits) {
    web::ServeOptions o;
    o.login.perName = {5, 60s};
    o.login.perAddress = {12, 60s};
    TestHost first(o);
    TestHost second(o, first.database().connectionString());
    signUp(first.port(), "victim", "right password");  // one attempt of 127.0.0.1
    HttpClient clients[2] = {HttpClient(first.port()), HttpClient(second.port())};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(clients[i % 2].post("/login", "name=victim&password=wrong+guess").status, 401) << i;
    }
    for (int host : {0, 1}) {
        const HttpReply refused =
            clients[host].post("/login", "name=victim&password=right+password", kEnglish);
        EXPECT_EQ(refused.status, 429) << host;
        EXPECT_NE(refused.body.find("for this name"), std::string::npos) << refused.body;
    }
    // 8 attempts from 127.0.0.1 so far; 4 more over both hosts (to names of their own) use up its 12.
    for (int i = 0; i < 4; ++i) {
        const std::string form = "name=nobody" + std::to_string(i) + "&password=wrong+guess";
        EXPECT_EQ(clients[i % 2].post("/login", form).status, 401) << i;
    }
    for (int host : {0, 1}) {
        const HttpReply refused =
            clients[host].post("/login", "name=latecomer&password=wrong+guess", kEnglish);
        EXPECT_EQ(refused.status, 429) << host;
        EXPECT_NE(refused.body.find("from your address"), std::string::npos) << refused.body;
    }
}

}  // namespace
}  // namespace garden::testing
