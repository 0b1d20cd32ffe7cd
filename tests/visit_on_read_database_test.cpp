// With a read database (garden serve --db-read), the visit pages read the visitor's session there:
// a visit is served while the primary cannot be reached, and a read database that takes no writes
// (a standby) does not fail the visit for the session's expiry it cannot move.

#include <gtest/gtest.h>

#include "accounts/session_table.h"
#include "store/engines.h"
#include "tests/support/garden_text.h"
#include "tests/support/test_host.h"

namespace garden::testing {
namespace {

constexpr const char* kFarFuture = "2099-01-01 00:00:00";

// The read database: a copy of the primary as a standby holds it, with the visited garden and the
// visitors' sessions.
class HttpVisitOnReadDatabase : public ::testing::Test {
  protected:
    HttpVisitOnReadDatabase() {
        copy = store::openAccountStore(standby.connectionString(), /*create=*/false);
        copy->createTables();
        standby.addPlayer("visitor");
        standby.addPlayer("owner");
        standby.setGarden("owner", Value::text(gardenText("4", kFarFuture, {{3, "12;4;2"}})));
    }

    web::ServeOptions withReadDatabase() {
        web::ServeOptions options;
        options.readConnectionString = standby.connectionString();
        return options;
    }

    // A session of the visitor in the copy, expiring `fromNow` seconds from now; its cookie.
    std::string sessionInCopy(const std::string& id, std::int64_t fromNow) {
        copy->createSession(accounts::SessionTable::hashOf(id), "visitor",
                            accounts::SessionTable::systemSeconds() + fromNow);
        return "garden_session=" + id;
    }

    // The standby takes no writes to the sessions, as a hot standby takes none at all.
    void refuseSessionWrites() {
        standby.exec(
            "CREATE TRIGGER no_update BEFORE UPDATE ON garden_sessions "
            "BEGIN SELECT RAISE(ABORT, 'cannot execute UPDATE in a read-only transaction'); END");
        standby.exec(
            "CREATE TRIGGER no_delete BEFORE DELETE ON garden_sessions "
            "BEGIN SELECT RAISE(ABORT, 'cannot execute DELETE in a read-only transaction'); END");
    }

    TestDatabase standby;
    std::unique_ptr<store::AccountStore> copy;
};

TEST_F(HttpVisitOnReadDatabase, VisitsAreServedWhileThePrimaryIsUnreadable) {
    refuseSessionWrites();
    struct Case {
        const char* what;
        std::string id;
        std::int64_t fromNow;  // the session's expiry in the copy
        bool served;           // 200 with the garden, or sent to the page that says the session ended
    } cases[] = {
        {"a live session whose expiry would move (the copy refuses the write)",
         "0123456789abcdef0123456789abcde1", 120, true},
        {"a live session just touched (nothing to write)", "0123456789abcdef0123456789abcde2", 24 * 3600,
         true},
        {"an expired session (left for the primary's sweep)", "0123456789abcdef0123456789abcde3", -5, false},
    };
    TestHost host(withReadDatabase());
    makeUnreadable(host.database().path());
    HttpClient client(host.port());
    for (const Case& c : cases) {
        const std::string cookie = sessionInCopy(c.id, c.fromNow);
        const HttpReply page = client.get("/garden/visit?toname=owner", cookie);
        const HttpReply look = client.get("/garden/look.asp?toname=owner", cookie);
        if (c.served) {
            EXPECT_EQ(page.status, 200) << c.what;
            EXPECT_NE(page.body.find("visitor"), std::string::npos) << c.what;
            EXPECT_EQ(look.status, 200) << c.what;
            EXPECT_NE(look.body.find("{parent.go(3,12,4,2);}"), std::string::npos) << c.what << look.body;
        } else {
            EXPECT_EQ(page.status, 302) << c.what;
            EXPECT_EQ(page.header("location"), "/error.asp?id=440") << c.what;
            EXPECT_EQ(look.status, 302) << c.what;
        }
        // The copy kept the session as it was: the write was refused, not half done.
        const auto row = copy->readSession(accounts::SessionTable::hashOf(c.id));
        ASSERT_TRUE(row) << c.what;
    }
    // A page that is not a visit still reads the primary, which fails.
    EXPECT_EQ(client.get("/garden/", sessionInCopy("0123456789abcdef0123456789abcde4", 600)).status, 503);
}

TEST_F(HttpVisitOnReadDatabase, AReadDatabaseThatTakesWritesHasTheExpiryMoved) {
    TestHost host(withReadDatabase());
    const std::string id = "0123456789abcdef0123456789abcdef";
    const std::string cookie = sessionInCopy(id, 120);
    HttpClient client(host.port());
    ASSERT_EQ(client.get("/garden/visit?toname=owner", cookie).status, 200);
    const auto row = copy->readSession(accounts::SessionTable::hashOf(id));
    ASSERT_TRUE(row);
    EXPECT_GT(row->expiresAt, accounts::SessionTable::systemSeconds() + 120);
}

}  // namespace
}  // namespace garden::testing
