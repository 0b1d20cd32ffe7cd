// Names that look alike meet under one key; a new player whose name looks like an existing
// player's is refused at sign-up (on each engine and over HTTP) while rows that exist stay.
#include "accounts/look_alike_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/engines.h"
#include "tests/support/each_engine_fixture.h"
#include "tests/support/test_host.h"

namespace garden::testing {
namespace {

TEST(LookAlikeKey, NamesThatLookTheSameMeetAndOthersStayApart) {
    struct Case {
        const char* first;
        const char* second;
        bool alike;
    } cases[] = {
        {"Ａｄｍｉｎ", "Admin", true},  // full-width letters
        {"BOB", "bob", true},           // case
        {"\xD0\x90"
         "dmin",
         "Admin", true},              // a Cyrillic capital A
        {"ﬁsh", "fish", true},        // a ligature
        {"Straße", "STRASSE", true},  // full case folding
        {"小明", "小红", false},
        {"小明", "小明", true},
        {"Bob", "Rob", false},
        {"caf\xC3\xA9", "cafe", false},  // an accent is no look-alike
        {"gardener1", "gardener2", false},
    };
    for (const Case& c : cases) {
        const auto first = accounts::lookAlikeKey(c.first);
        const auto second = accounts::lookAlikeKey(c.second);
        ASSERT_TRUE(first && second) << c.first << " / " << c.second;
        EXPECT_EQ(*first == *second, c.alike) << c.first << " / " << c.second;
    }
    EXPECT_FALSE(accounts::lookAlikeKey("caf\xE9"));  // not UTF-8
}

class LookAlikeSignUp : public EachEngineTest {
  protected:
    void SetUp() override {
        EachEngineTest::SetUp();
        if (passedOver()) {
            return;
        }
        book_ = store::openAccountStore(db.connectionString(), false);
        book_->createTables();
    }
    store::AccountBook::SignUpResult signUp(const std::string& name) {
        return book_->signUp(name, *accounts::lookAlikeKey(name), "hash", 1000);
    }
    std::unique_ptr<store::AccountStore> book_;
};

using Outcome = store::AccountBook::SignUpResult::Outcome;

TEST_P(LookAlikeSignUp, ANameLikeAPlayersIsRefusedAndExistingRowsStay) {
    if (passedOver()) {
        return;
    }
    EXPECT_EQ(signUp("Admin").outcome, Outcome::Created);
    const auto alike = signUp("Ａｄｍｉｎ");
    EXPECT_EQ(alike.outcome, Outcome::LooksAlike);
    EXPECT_EQ(alike.existing, "Admin");
    EXPECT_EQ(signUp("Admin").outcome, Outcome::NameTaken);
    EXPECT_EQ(signUp("小明").outcome, Outcome::Created);
    EXPECT_EQ(signUp("小红").outcome, Outcome::Created);

    // Rows made before the keys were kept, look-alikes among them, stay as they are; once keyed
    // they hold their key against newcomers.
    db.addPlayer("BOB");
    db.addPlayer("bob");
    EXPECT_EQ(accounts::keyEveryName(*book_), 2u);
    EXPECT_EQ(accounts::keyEveryName(*book_), 0u);
    EXPECT_EQ(db.player("BOB").name, "BOB");
    EXPECT_EQ(db.player("bob").name, "bob");
    EXPECT_EQ(signUp("Bob").outcome, Outcome::LooksAlike);
    // The key of a player whose row is gone holds nothing.
    db.exec("DELETE FROM 用户 WHERE 姓名 = 'Admin'");
    EXPECT_EQ(signUp("ADMIN").outcome, Outcome::Created);
}

TEST_P(LookAlikeSignUp, KeysEveryPlayerPageByPage) {
    if (passedOver()) {
        return;
    }
    // 2,500 rows made by other software: more than two pages of keys.
    db.exec(GetParam() == EngineKind::Sqlite
                ? "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2500) "
                  "INSERT INTO 用户 (姓名, 银两, 会员, 会员等级) SELECT 'p' || i, 0, 0, 0 FROM n"
                : "INSERT INTO 用户 (姓名, 银两, 会员, 会员等级) SELECT 'p' || i, 0, false, 0 FROM "
                  "generate_series(1, 2500) AS i");
    std::vector<std::size_t> heard;
    EXPECT_EQ(accounts::keyEveryName(*book_, [&](std::size_t done) { heard.push_back(done); }), 2500u);
    EXPECT_EQ(heard, (std::vector<std::size_t>{1000, 2000, 2500}));
    EXPECT_EQ(accounts::keyEveryName(*book_), 0u);
    EXPECT_EQ(signUp("P1234").outcome, Outcome::LooksAlike);
}

GARDEN_ON_EACH_ENGINE(LookAlikeSignUp);

TEST(LookAlikeSignUpOverHttp, IsRefusedWithAMessageThatNamesThePlayer) {
    TestHost host;
    signUp(host.port(), "Admin");
    HttpClient client(host.port());
    const HttpReply refused = client.post("/signup", "name=%EF%BC%A1dmin&password=a+good+password");
    EXPECT_EQ(refused.status, 409);
    EXPECT_NE(refused.body.find("looks like that of the player Admin"), std::string::npos) << refused.body;
    EXPECT_TRUE(sessionCookie(refused).empty());
}

}  // namespace
}  // namespace garden::testing
