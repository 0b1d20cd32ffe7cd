// The garden host over real TCP: routes, limits, sessions and the component's pages.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json.hpp>
#include <future>
#include <latch>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "accounts/passwords.h"
#include "accounts/session_table.h"
#include "store/engines.h"
#include "tests/support/garden_text.h"
#include "tests/support/test_host.h"
#include "web/garden_site.h"
#include "web/http_server.h"

namespace garden::testing {
namespace {

using namespace std::chrono_literals;

// Tests the garden host over real TCP, from sign-up and login through the garden pages, limits,
// metrics, logging and shutdown. Most tests use the HttpHost fixture, whose TestHost starts from
// small limits and short timeouts. Requests go out through HttpClient, or through RawConnection
// where bytes are sent by hand, and the tests then check status, headers and body, and read the
// player's row back through TestDatabase. Other tests build web::HttpServer directly around a
// handler of their own: start() comes before io.run() on a test thread, and shutdown() comes
// before that thread is joined.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Casts the number that the stored silver value gives to a 64-bit integer, so that tests compare
// silver as whole amounts such as 50000 or 49000.
std::int64_t silverOf(TestDatabase& db, const std::string& name) {
    return static_cast<std::int64_t>(db.player(name).silver.toNumber());
}

// Each test gets a fresh TestHost with its own database, so counts such as the metrics totals
// start from zero in every test.
class HttpHost : public ::testing::Test {
  protected:
    // The test values are chosen so that the other tests' numbers follow: 50000 silver is the base
    // of every expected balance, and 4096-byte body and header limits are exceeded by the
    // 8000-byte padding in AnOversizedBodyGets413. The 400 ms timeouts let the slow-client test
    // see its connections dropped quickly.
    static web::ServeOptions options() {
        web::ServeOptions o;
        o.startingSilver = 50000;
        o.limits.bodyBytes = 4096;
        o.limits.headerBytes = 4096;
        o.limits.idleTimeout = 400ms;
        o.limits.requestTimeout = 400ms;
        return o;
    }
    // Built as a member, so the host is listening before the test body runs, and it stops when the
    // fixture is destroyed.
    TestHost host{options()};
    unsigned short port() { return host.port(); }
};

TEST_F(HttpHost, SignUpCreatesTheRowWithStartingSilverAndASession) {
    HttpClient client(port());
    const HttpReply reply = client.post("/signup", "name=%E5%B0%8F%E6%98%8E&password=flowers%21%21");
    ASSERT_EQ(reply.status, 303) << reply.body;
    EXPECT_EQ(reply.header("location"), "/garden/");
    const std::string setCookie = reply.header("set-cookie");
    // The session cookie must carry HttpOnly and SameSite=Lax.
    EXPECT_TRUE(contains(setCookie, "HttpOnly")) << setCookie;
    EXPECT_TRUE(contains(setCookie, "SameSite=Lax")) << setCookie;
    EXPECT_EQ(silverOf(host.database(), "小明"), 50000);
    // Signing up creates no garden; the first action in the frame is what writes one.
    EXPECT_TRUE(host.database().player("小明").garden.isNull());

    // Only the cookie from the sign-up reply lets the garden page answer 200, where tests without
    // a session get a redirect.
    const HttpReply garden = client.get("/garden/", sessionCookie(reply));
    EXPECT_EQ(garden.status, 200);
    EXPECT_TRUE(contains(garden.body, "小明"));
}

TEST_F(HttpHost, SignUpRefusesATakenNameAndBadInput) {
    signUp(port(), "taken");
    // This row is written straight into the database with 10 silver rather than through sign-up.
    // The last check shows that a clash with it leaves its silver untouched.
    host.database().addPlayer("fromOtherSoftware", 10);
    HttpClient client(port());
    struct Case {
        std::string form;
        int status;
        std::string message;
    };
    // Duplicate names give 409. An empty name, a name with a leading blank ("+" decodes to a
    // space), one holding an encoded line feed, and a 7-character password give 400. Each of these
    // replies must show its message.
    for (const Case& c : {
             Case{"name=taken&password=another+password", 409, "A player named taken exists already"},
             Case{"name=fromOtherSoftware&password=another+password", 409, "exists already"},
             Case{"name=&password=a+good+password", 400, "Choose a name"},
             Case{"name=+padded&password=a+good+password", 400, "begin or end with a blank"},
             Case{"name=line%0Abreak&password=a+good+password", 400, "control characters"},
             Case{"name=short&password=1234567", 400, "at least 8 characters"},
         }) {
        const HttpReply reply = client.post("/signup", c.form, kEnglish);
        EXPECT_EQ(reply.status, c.status) << c.form;
        EXPECT_TRUE(contains(reply.body, c.message)) << c.form << "\n" << reply.body;
        // A refused sign-up must never start a session.
        EXPECT_TRUE(sessionCookie(reply).empty()) << c.form;
    }
    EXPECT_EQ(silverOf(host.database(), "fromOtherSoftware"), 10);
}

TEST_F(HttpHost, LogInChecksThePasswordAndGivesANewSessionId) {
    const std::string first = signUp(port(), "player", "right password");
    HttpClient client(port());
    const HttpReply wrong = client.post("/login", "name=player&password=wrong+password");
    EXPECT_EQ(wrong.status, 401);
    EXPECT_TRUE(sessionCookie(wrong).empty());
    const HttpReply unknown = client.post("/login", "name=nobody&password=right+password");
    // An unknown name gets the same 401 as a wrong password.
    EXPECT_EQ(unknown.status, 401);

    // The session from sign-up is sent along with the login, so that the test can show the login
    // issues a different id rather than keeping the one it was given.
    HttpReply right = client.send("POST", "/login", "name=player&password=right+password",
                                  {{"Content-Type", "application/x-www-form-urlencoded"}, {"Cookie", first}});
    ASSERT_EQ(right.status, 303);
    const std::string second = sessionCookie(right);
    ASSERT_FALSE(second.empty());
    EXPECT_NE(second, first);
    // The id held before the login is worth nothing after it.
    EXPECT_EQ(client.get("/garden/", first).status, 302);
    EXPECT_EQ(client.get("/garden/", second).status, 200);
}

TEST_F(HttpHost, LogOutEndsTheSessionAndLandsOnTheErrorPage) {
    const std::string cookie = signUp(port(), "leaver");
    HttpClient client(port());
    // The logout is a POST carrying the cookie and an empty body.
    const HttpReply out = client.post("/logout", "", cookie);
    EXPECT_EQ(out.status, 303);
    EXPECT_EQ(out.header("location"), "/error.asp?id=440");
    // Max-Age=0 tells the browser to drop the cookie as well.
    EXPECT_TRUE(contains(out.header("set-cookie"), "Max-Age=0"));
    const HttpReply after = client.get("/garden/show.asp", cookie);
    EXPECT_EQ(after.status, 302);
    EXPECT_EQ(after.header("location"), "/error.asp?id=440");
    // The error page itself needs no session.
    EXPECT_EQ(client.get("/error.asp?id=440").status, 200);
}

TEST_F(HttpHost, SessionsLiveInTheDatabaseForEveryHostAndOutliveARestart) {
    const std::string cookie = signUp(port(), "traveller");
    // The second host is built on the same connection string, so it can only know the cookie if
    // sessions are kept in the database.
    auto second = std::make_unique<TestHost>(options(), host.database().connectionString());
    {
        HttpClient there(second->port());
        const HttpReply purse = there.get("/garden/purse", cookie);
        EXPECT_EQ(purse.status, 200) << purse.body;
        EXPECT_TRUE(contains(purse.body, "traveller")) << purse.body;
    }
    // A restart of the second host logs nobody out.
    second = std::make_unique<TestHost>(options(), host.database().connectionString());
    HttpClient there(second->port());
    EXPECT_EQ(there.get("/garden/", cookie).status, 200);
    // A logout there ends the session here as well.
    EXPECT_EQ(there.post("/logout", "", cookie).status, 303);
    HttpClient here(port());
    EXPECT_EQ(here.get("/garden/", cookie).status, 302);
    // With the same ended session, the garden page redirects (302) while the purse answers 401.
    EXPECT_EQ(here.get("/garden/purse", cookie).status, 401);
    // No session is left alive on any host.
    EXPECT_TRUE(contains(here.get("/metrics").body, "\ngarden_sessions 0\n"));
}

TEST_F(HttpHost, AForgedOrUnknownCookieCountsAsNoSession) {
    signUp(port(), "owner");
    HttpClient client(port());
    // The four cookies are a well-formed but unknown 32-hex-digit id, the player's name, an empty
    // value, and a cookie under a different name. Each must be treated exactly like having no
    // session.
    for (const std::string& cookie :
         {std::string("garden_session=0123456789abcdef0123456789abcdef"), std::string("garden_session=owner"),
          std::string("garden_session="), std::string("dova_name=owner")}) {
        EXPECT_EQ(client.get("/garden/", cookie).header("location"), "/error.asp?id=440") << cookie;
        const HttpReply frame = client.post("/garden/show.asp", "actid=8", cookie);
        EXPECT_EQ(frame.status, 302) << cookie;
        EXPECT_EQ(client.get("/garden/purse", cookie).status, 401) << cookie;
        // The visit: the component itself sends a visitor without a name away.
        const HttpReply look = client.get("/garden/look.asp?toname=owner", cookie);
        EXPECT_EQ(look.status, 302) << cookie;
        EXPECT_EQ(look.header("location"), "/error.asp?id=440") << cookie;
        EXPECT_EQ(look.body, "") << cookie;
    }
    // None of these requests may change the owner's garden or silver.
    EXPECT_TRUE(host.database().player("owner").garden.isNull());
    EXPECT_EQ(silverOf(host.database(), "owner"), 50000);
}

TEST_F(HttpHost, TheGardenFrameRunsDudWithThePostedForm) {
    const std::string cookie = signUp(port(), "gardener");
    HttpClient client(port());
    // Per the expectations below, actid=8 without flowerid answers a page that starts with an
    // alert, calls parent.go(24,0,0,0), ends with a reload timer of 125000 ms, and takes 1000
    // silver (50000 to 49000).
    const HttpReply reclaim = client.post("/garden/show.asp", "actid=8", cookie);
    ASSERT_EQ(reclaim.status, 200);
    EXPECT_TRUE(contains(reclaim.header("content-type"), "text/html"));
    EXPECT_TRUE(reclaim.body.starts_with("<script language=JavaScript>{alert('提示：您是第一次播种"));
    EXPECT_TRUE(contains(reclaim.body, "{parent.go(24,0,0,0);}"));
    EXPECT_TRUE(reclaim.body.ends_with(
        "<script Language=JavaScript>setTimeout('this.location.href =\"show.asp\";',125000);</script>"));
    EXPECT_EQ(silverOf(host.database(), "gardener"), 49000);

    // The query string does not carry the action; GET without a form only draws.
    const HttpReply viaQuery = client.get("/garden/show.asp?actid=7&flowerid=3", cookie);
    EXPECT_EQ(viaQuery.status, 200);
    EXPECT_TRUE(contains(viaQuery.body, "{parent.go(3,0,0,0);}"));
    EXPECT_EQ(silverOf(host.database(), "gardener"), 49000);

    // Sowing takes another 1000 (49000 to 48000). The stored garden text then has bed 3 beginning
    // with "1;", which bedsOf reads back from that text.
    const HttpReply sow = client.post("/garden/show.asp", "actid=7&flowerid=3", cookie);
    EXPECT_TRUE(contains(sow.body, "{parent.gs(2);}"));
    EXPECT_EQ(bedsOf(host.database().player("gardener").garden.toText()).at(3).substr(0, 2), "1;");
    EXPECT_EQ(silverOf(host.database(), "gardener"), 48000);

    const HttpReply purse = client.get("/garden/purse", cookie);
    EXPECT_EQ(purse.status, 200);
    // The purse's JSON shows the same 48000 that the database holds.
    EXPECT_TRUE(contains(purse.body, "\"silver\":48000")) << purse.body;
}

TEST_F(HttpHost, TheVisitDrawsAnotherGardenReadOnly) {
    const std::string visitor = signUp(port(), "visitor");
    host.database().addPlayer("小红", 5000, /*member=*/true);
    host.database().setGarden("小红", Value::text(gardenText("4", "2026-12-12 10:00:00", {{3, "12;4;2"}})));
    HttpClient client(port());
    const HttpReply look = client.get("/garden/look.asp?toname=%E5%B0%8F%E7%BA%A2", visitor);
    ASSERT_EQ(look.status, 200);
    EXPECT_TRUE(
        contains(look.body, "{parent.gs(4);}</script><script language=JavaScript>{parent.setMember(1);}"));
    EXPECT_TRUE(contains(look.body, "{parent.go(3,12,4,2);}"));
    // A visit draws once: no reload timer is added, and the visited player's silver stays at 5000.
    EXPECT_FALSE(contains(look.body, "setTimeout"));
    EXPECT_EQ(silverOf(host.database(), "小红"), 5000);

    const HttpReply nobody = client.get("/garden/look.asp?toname=nobody", visitor);
    // For a name with no garden the whole body is one alert that quotes the name.
    EXPECT_EQ(nobody.body, "<script language=JavaScript>{alert('提示：[nobody]并没有种花! ');}</script>");
}

TEST_F(HttpHost, MalformedEncodingGives400AndNeverReachesTheComponent) {
    const std::string cookie = signUp(port(), "careful");
    HttpClient client(port());
    for (const std::string& form :
         {std::string("actid=8&flowerid=%zz"), std::string("actid=8&x=%FF"), std::string("actid=8%")}) {
        const HttpReply reply = client.post("/garden/show.asp", form, cookie);
        EXPECT_EQ(reply.status, 400) << form;
    }
    // "%E5%B0" stops partway through a multi-byte UTF-8 sequence, so the query is refused as well.
    EXPECT_EQ(client.get("/garden/show.asp?x=%E5%B0", cookie).status, 400);
    const HttpReply wrongType = client.send("POST", "/garden/show.asp", "{\"actid\":8}",
                                            {{"Content-Type", "application/json"}, {"Cookie", cookie}});
    EXPECT_EQ(wrongType.status, 415);
    // The null garden and untouched silver show that no refused request reached the component.
    EXPECT_TRUE(host.database().player("careful").garden.isNull());
    EXPECT_EQ(silverOf(host.database(), "careful"), 50000);
}

TEST_F(HttpHost, UnknownPathsAndMethodsAreRefused) {
    HttpClient client(port());
    EXPECT_EQ(client.get("/nowhere").status, 404);
    // A path with ".." is refused as not found, rather than being resolved outside the static
    // folder.
    EXPECT_EQ(client.get("/static/../garden.db").status, 404);
    EXPECT_EQ(client.get("/static/login.html").status, 404);  // pages are served by their routes only
    EXPECT_EQ(client.get("/static/garden.css").status, 200);
    const HttpReply put = client.send("PUT", "/garden/show.asp", "", {});
    EXPECT_EQ(put.status, 405);
    // The Allow header lists the methods the route accepts: GET, HEAD and POST for the frame, POST
    // only for logout.
    EXPECT_EQ(put.header("allow"), "GET, HEAD, POST");
    EXPECT_EQ(client.send("DELETE", "/logout", "", {}).header("allow"), "POST");
    EXPECT_EQ(client.get("/healthz").body, "ok\n");
}

TEST_F(HttpHost, AnOversizedBodyGets413) {
    const std::string cookie = signUp(port(), "big");
    HttpClient client(port());
    // About 8 KB of form body against the fixture's 4096-byte body limit.
    const std::string form = "actid=8&pad=" + std::string(8000, 'a');
    EXPECT_EQ(client.post("/garden/show.asp", form, cookie).status, 413);
    EXPECT_TRUE(host.database().player("big").garden.isNull());

    RawConnection raw(port());
    // A single 8000-byte header line against the 4096-byte header limit must get 431 and then a
    // closed connection, which readUntilClosed waits up to 5 s for.
    raw.send("GET / HTTP/1.1\r\nHost: x\r\nX-Padding: " + std::string(8000, 'b') + "\r\n\r\n");
    const auto reply = raw.readUntilClosed(5s);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->starts_with("HTTP/1.1 431")) << reply->substr(0, 40);

    RawConnection garbage(port());
    // A request line that is not HTTP gets 400 before the server closes.
    garbage.send("NOT HTTP AT ALL\r\n\r\n");
    const auto refused = garbage.readUntilClosed(5s);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->starts_with("HTTP/1.1 400")) << refused->substr(0, 40);
}

TEST_F(HttpHost, ASlowClientIsDroppedWhileOthersAreServed) {
    RawConnection silent(port());
    RawConnection halfway(port());
    // The headers end without the blank line, so the request is never complete and only the
    // timeout can end it.
    halfway.send("GET /healthz HTTP/1.1\r\nHost: x\r\n");  // and never the blank line
    HttpClient other(port());
    // Both stalled connections stay open while these five requests are answered.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(other.get("/healthz").status, 200);
    }
    // Both are closed by the server once their timeouts (400 ms here) run out.
    EXPECT_EQ(silent.readUntilClosed(5s), std::optional<std::string>(""));
    EXPECT_EQ(halfway.readUntilClosed(5s), std::optional<std::string>(""));
}

TEST_F(HttpHost, KeepAliveCarriesManyRequestsOnOneConnection) {
    const std::string cookie = signUp(port(), "steady");
    HttpClient client(port());
    // The first action creates the garden, so each later GET has a garden to draw.
    client.post("/garden/show.asp", "actid=8", cookie);
    // All twenty requests go through the same client, and each must still be answered 200.
    for (int i = 0; i < 20; ++i) {
        const HttpReply reply = client.get("/garden/show.asp", cookie);
        ASSERT_EQ(reply.status, 200);
        EXPECT_TRUE(contains(reply.body, "{parent.gg(0);}"));
    }
}

TEST_F(HttpHost, ParallelActionsOfOnePlayerAreEachCharged) {
    const std::string cookie = signUp(port(), "busy");
    {
        HttpClient client(port());
        client.post("/garden/show.asp", "actid=8", cookie);
    }
    constexpr int kClients = 4;
    constexpr int kActions = 10;
    std::vector<std::future<int>> clients;
    for (int c = 0; c < kClients; ++c) {
        // Four threads, each with its own client, post ten actions at once using the same session
        // cookie.
        clients.push_back(std::async(std::launch::async, [&] {
            HttpClient client(port());
            int ok = 0;
            for (int i = 0; i < kActions; ++i) {
                // Counts the actions answered 200, so the sum below must be all 40.
                ok += client.post("/garden/show.asp", "actid=1&flowerid=30", cookie).status == 200 ? 1 : 0;
            }
            return ok;
        }));
    }
    int answered = 0;
    for (auto& f : clients) {
        answered += f.get();
    }
    EXPECT_EQ(answered, kClients * kActions);
    // 50000 - 1000 for the first action - 1000 x 4 x 10 = 9000. A lost charge under concurrent
    // updates would leave more than 9000.
    EXPECT_EQ(silverOf(host.database(), "busy"), 50000 - 1000 - 1000 * kClients * kActions);
}

TEST_F(HttpHost, MetricsCountRequestsByPageAndStatus) {
    HttpClient client(port());
    client.get("/healthz");
    client.get("/nowhere");
    const HttpReply metrics = client.get("/metrics");
    EXPECT_EQ(metrics.status, 200);
    EXPECT_TRUE(contains(metrics.body, "garden_http_requests_total{page=\"healthz\",status=\"200\"} 1"))
        << metrics.body;
    // Paths without a route are counted under the page label "other".
    EXPECT_TRUE(contains(metrics.body, "garden_http_requests_total{page=\"other\",status=\"404\"} 1"));
    // The duration histogram counts one healthz request: /metrics itself was still being answered
    // when the body was built, and only the one healthz call was made.
    EXPECT_TRUE(contains(metrics.body, "garden_http_request_duration_seconds_count{page=\"healthz\"} 1"));
    EXPECT_TRUE(contains(metrics.body, "garden_database_failures_total 0"));
}

// The id a trouble page tells the player to give the operator, or an empty text.
std::string requestIdIn(const std::string& body) {
    // Exactly eight lowercase hex digits, so a longer hex run in the text is not taken as an id.
    // Marked static so the pattern is compiled once.
    static const std::regex id("request id ([0-9a-f]{8})");
    std::smatch match;
    // Only the first id in the body is returned.
    return std::regex_search(body, match, id) ? match[1].str() : "";
}

// The lines of the log written under a request id.
std::vector<std::string> logLinesOf(const std::string& log, const std::string& id) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        // TIME LEVEL request ID: TEXT
        if (line.find(" request " + id + ": ") != std::string::npos) {
            lines.push_back(line);
        }
    }
    return lines;
}

TEST_F(HttpHost, AnUnreadableDatabaseGives503WithOnlyARequestIdAndTheDetailInTheLog) {
    const std::string cookie = signUp(port(), "gardener");
    HttpClient client(port());
    // The frame and healthz are both shown working before the database file is spoiled, so every
    // 503 that follows is caused by the damage.
    ASSERT_EQ(client.post("/garden/show.asp", "actid=8", cookie).status, 200);
    ASSERT_EQ(client.get("/healthz").status, 200);
    makeUnreadable(host.database().path());

    struct Case {
        std::string method;
        std::string target;
        std::string form;
    };
    // Every route that touches the database is covered, including sign-up, login and healthz.
    const Case cases[] = {
        {"POST", "/garden/show.asp", "actid=7&flowerid=3"},
        {"GET", "/garden/show.asp", ""},
        {"GET", "/garden/look.asp?toname=gardener", ""},
        {"POST", "/login", "name=gardener&password=a+good+password"},
        {"POST", "/signup", "name=newcomer&password=a+good+password"},
        {"GET", "/garden/purse", ""},
        {"GET", "/healthz", ""},
    };
    // Because ids is a set, its size ends up equal to the number of cases only when every request
    // got a distinct id.
    std::set<std::string> ids;
    for (const Case& c : cases) {
        const std::map<std::string, std::string> headers{
            {"Content-Type", "application/x-www-form-urlencoded"}, {"Cookie", cookie}};
        const HttpReply reply = client.send(c.method, c.target, c.form, headers);
        const std::string what = c.method + " " + c.target;
        EXPECT_EQ(reply.status, 503) << what << "\n" << reply.body;
        const std::string id = requestIdIn(reply.body);
        ASSERT_FALSE(id.empty()) << what << ": no request id in\n" << reply.body;
        ids.insert(id);
        // The path, file name, SQL words, table name, engine messages and temporary directory
        // prefix must not appear in the page.
        for (const std::string& secret :
             {host.database().path(), std::string("players.db"), std::string("SQL"), std::string("SELECT"),
              std::string("用户"), std::string("database disk"), std::string("not a database"),
              std::string("garden-test-")}) {
            EXPECT_FALSE(contains(reply.body, secret)) << what << " shows '" << secret << "':\n"
                                                       << reply.body;
        }
        // Healthz is the one route that is not required to send Retry-After.
        if (c.target != "/healthz") {
            EXPECT_FALSE(reply.header("retry-after").empty()) << what;
        }
        const auto lines = logLinesOf(host.log(), id);
        ASSERT_FALSE(lines.empty()) << what << ": the log has nothing under " << id << ":\n" << host.log();
        bool detailed = false;
        for (const std::string& line : lines) {
            // The detail that the page hides must be present in the log, under the same id.
            detailed = detailed || contains(line, "SQLite");
        }
        EXPECT_TRUE(detailed) << what << ": the log does not say what the engine said:\n" << host.log();
    }
    EXPECT_EQ(ids.size(), std::size(cases));
    // The purse keeps its JSON content type even when the host has been failing.
    EXPECT_TRUE(contains(client.get("/garden/purse", cookie).header("content-type"), "application/json"));

    const std::string metrics = client.get("/metrics").body;
    const auto at = metrics.find("\ngarden_database_failures_total ");
    ASSERT_NE(at, std::string::npos) << metrics;
    // "\ngarden_database_failures_total " is 1 + 30 + 1 = 32 characters, so at + 32 is the first
    // digit of the count, which must be at least the 7 failed requests.
    EXPECT_GE(std::stoll(metrics.substr(at + 32)), static_cast<long long>(std::size(cases))) << metrics;
}

TEST_F(HttpHost, TheGardenFrameLogsEverySkippedStepUnderTheRequestId) {
    const std::string cookie = signUp(port(), "gardener");
    HttpClient client(port());
    ASSERT_EQ(client.post("/garden/show.asp", "actid=8", cookie).status, 200);
    // The session is still found; the component meets a player table that is gone.
    host.database().exec("ALTER TABLE 用户 RENAME TO gone");
    const HttpReply reply = client.get("/garden/show.asp", cookie);
    ASSERT_EQ(reply.status, 503);
    const std::string id = requestIdIn(reply.body);
    ASSERT_FALSE(id.empty()) << reply.body;
    const auto lines = logLinesOf(host.log(), id);
    ASSERT_FALSE(lines.empty()) << host.log();
    for (const std::string& line : lines) {
        // Each line under the id is either a skipped step with its quoted name and a numeric code,
        // which may be negative, or the final failure of dud.
        EXPECT_TRUE(std::regex_search(line, std::regex("dud skipped step '[^']+': error -?[0-9]+: .+")) ||
                    contains(line, "dud failed: error"))
            << line;
    }
}

TEST_F(HttpHost, ThePurseShowsSilverExactlyAndNullWhenItIsNoWholeNumber) {
    struct Case {
        std::string name;
        std::string stored;  // as SQL
        std::string silver;  // as JSON
    };
    // The first two values are the limits of a 64-bit integer and must come out exact. NULL, text,
    // 2.5 and 1e30 (beyond 64 bits) are not whole 64-bit numbers, so each must show as null.
    const Case cases[] = {
        {"richest", "9223372036854775807", "9223372036854775807"},
        {"poorest", "-9223372036854775808", "-9223372036854775808"},
        {"ordinary", "48000", "48000"},
        {"nothing", "NULL", "null"},
        {"words", "'a lot'", "null"},
        {"fraction", "2.5", "null"},
        {"beyond", "1e30", "null"},
    };
    // Every sign-up first, and a fresh connection for each request: a sign-up takes long enough
    // under load that an idle keep-alive connection could reach the fixture's short idle timeout.
    std::map<std::string, std::string> cookies;
    for (const Case& c : cases) {
        cookies[c.name] = signUp(port(), c.name);
    }
    for (const Case& c : cases) {
        // The row is updated with the SQL literal from the case; 'a lot' carries its own quotes,
        // so it is stored as text.
        host.database().exec("UPDATE 用户 SET 银两 = " + c.stored + " WHERE 姓名 = '" + c.name + "'");
        HttpClient client(port());
        const HttpReply purse = client.get("/garden/purse", cookies[c.name]);
        EXPECT_EQ(purse.status, 200) << c.name;
        // The trailing comma pins the whole number: "48000" followed by a comma cannot match a
        // longer value such as 480000.
        EXPECT_TRUE(contains(purse.body, "\"silver\":" + c.silver + ",")) << c.name << ": " << purse.body;
    }
    // The items text "烈焰|2;冰雪|1;" must come out as two JSON items, in order, with quantities 2 and
    // 1.
    host.database().setItems("ordinary", Value::text("烈焰|2;冰雪|1;"));
    HttpClient client(port());
    const HttpReply purse = client.get("/garden/purse", cookies["ordinary"]);
    EXPECT_EQ(purse.body,
              "{\"name\":\"ordinary\",\"silver\":48000,\"member\":false,\"items\":[{\"name\":\"烈焰\","
              "\"quantity\":2},{\"name\":\"冰雪\",\"quantity\":1}]}");
}

// A handler that fails the way a store error escaping a page would, its message full of detail.
class FailingHandler final : public web::RequestHandler {
  public:
    // The co_return makes this a coroutine, so the exception is thrown when the server awaits the
    // handler, not when handle is called.
    boost::asio::awaitable<web::HttpResponse> handle(web::HttpRequest, web::Peer) override {
        throw std::runtime_error(
            "SQLite error in 'SELECT 银两 FROM 用户' on /srv/garden/players.db: disk I/O error");
        co_return web::HttpResponse{};
    }
    // Its label in the metrics.
    std::string_view pageName(const web::HttpRequest&) const override { return "failing"; }
};

TEST(HttpServerErrors, AHandlerThatThrowsShowsARequestIdAndTheLogHoldsTheDetail) {
    // The temporary log file is closed by fclose when logFile goes out of scope.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> logFile(std::tmpfile(), &std::fclose);
    ASSERT_TRUE(logFile);
    web::RequestLog log(logFile.get(), /*requestLines=*/false);
    web::Metrics metrics;
    FailingHandler handler;
    boost::asio::io_context io;
    // Port 0 lets the system choose a free port, which localEndpoint() reports after start().
    web::HttpServer server(io, {boost::asio::ip::make_address("127.0.0.1"), 0}, handler, web::ServerLimits{},
                           metrics, log);
    server.start();
    std::thread ioThread([&] { io.run(); });

    HttpReply reply;
    {
        HttpClient client(server.localEndpoint().port());
        reply = client.get("/anything");
    }
    server.shutdown();
    ioThread.join();

    // A thrown exception must become a 500 page showing a request id.
    EXPECT_EQ(reply.status, 500);
    const std::string id = requestIdIn(reply.body);
    ASSERT_FALSE(id.empty()) << reply.body;
    for (const std::string secret : {"SQLite", "SELECT", "/srv/garden", "players.db", "disk I/O"}) {
        EXPECT_FALSE(contains(reply.body, secret)) << secret << " in\n" << reply.body;
    }
    // fflush and rewind switch the FILE from writing to reading from its start.
    std::fflush(logFile.get());
    std::rewind(logFile.get());
    std::string logged;
    for (int c; (c = std::fgetc(logFile.get())) != EOF;) {
        logged += static_cast<char>(c);
    }
    const auto lines = logLinesOf(logged, id);
    // The detail must be logged exactly once under the id, with the exception's full message.
    ASSERT_EQ(lines.size(), 1u) << logged;
    EXPECT_TRUE(contains(lines[0], "on /srv/garden/players.db: disk I/O error")) << lines[0];
}

// Keeps what the server handed it: the method and the peer's address of each request.
class RecordingHandler final : public web::RequestHandler {
  public:
    boost::asio::awaitable<web::HttpResponse> handle(web::HttpRequest request, web::Peer peer) override {
        // The lock is needed because handle runs on the io_context thread while the test thread
        // reads seen().
        const std::lock_guard lock(mutex_);
        // Each entry is "METHOD address", where the address comes from the Peer that the server
        // passes in.
        seen_.push_back(std::string(request.method_string()) + " " + peer.address);
        co_return web::makeResponse(web::http::status::ok, "recorded\n", "text/plain; charset=utf-8");
    }
    std::string_view pageName(const web::HttpRequest&) const override { return "recorded"; }
    // Returns a copy made under the lock.
    std::vector<std::string> seen() {
        const std::lock_guard lock(mutex_);
        return seen_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> seen_;
};

// The client's address comes from the connection, whatever header the client sends; HEAD reaches
// the handler as GET and its answer leaves without the body.
TEST(HttpServerRequests, TheHandlerGetsThePeersAddressAndHeadAsGet) {
    web::RequestLog log(nullptr);
    web::Metrics metrics;
    RecordingHandler handler;
    boost::asio::io_context io;
    web::HttpServer server(io, {boost::asio::ip::make_address("127.0.0.1"), 0}, handler, web::ServerLimits{},
                           metrics, log);
    server.start();
    std::thread ioThread([&] { io.run(); });
    std::string answers;
    {
        RawConnection raw(server.localEndpoint().port());
        // Two requests are pipelined in one write: a HEAD carrying two headers that name other
        // addresses, then a POST with Connection: close. The close ends the connection, so
        // readUntilClosed returns.
        raw.send(
            "HEAD /a HTTP/1.1\r\nHost: x\r\nGarden-Client-Address: 10.9.8.7\r\nX-Forwarded-For: "
            "10.9.8.6\r\n\r\n"
            "POST /b HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        answers = raw.readUntilClosed(5s).value_or("");
    }
    server.shutdown();
    ioThread.join();

    // The HEAD was recorded as GET, and both requests were recorded with the socket's own address,
    // whatever the headers claimed.
    EXPECT_EQ(handler.seen(), (std::vector<std::string>{"GET 127.0.0.1", "POST 127.0.0.1"}));
    const auto headEnd = answers.find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos) << answers;
    // "recorded\n" is 9 bytes, so the HEAD reply announces Content-Length: 9 even though it sends
    // no body.
    EXPECT_TRUE(contains(answers.substr(0, headEnd), "Content-Length: 9")) << answers;
    // The bytes right after the first reply's blank line are the second reply's status line, which
    // shows the HEAD reply carried no body.
    EXPECT_TRUE(answers.substr(headEnd + 4).starts_with("HTTP/1.1 200")) << answers;
    EXPECT_TRUE(answers.ends_with("\r\n\r\nrecorded\n")) << answers;
}

// Holds the login at the door of the site until the test lets it through, and says when it has
// arrived: the handshake by which a test knows that a request is in flight.
class LoginGate final : public web::RequestHandler {
  public:
    explicit LoginGate(web::RequestHandler& site) : site_(site) {}

    // Only /login is held. Every other request, such as the sign-up the test sends first, passes
    // straight through to the site.
    boost::asio::awaitable<web::HttpResponse> handle(web::HttpRequest request, web::Peer peer) override {
        if (request.target() == "/login") {
            // Tells the test thread, which waits on arrived, that the login has reached the
            // handler.
            arrived.count_down();
            // Waits off the I/O threads, so that they stay free for shutdown's work.
            co_await boost::asio::co_spawn(
                waiter_, [this]() -> boost::asio::awaitable<void> { co_return opened_.wait(); },
                boost::asio::use_awaitable);
        }
        // Once opened, the request goes on to the site unchanged.
        co_return co_await site_.handle(std::move(request), std::move(peer));
    }
    std::string_view pageName(const web::HttpRequest& request) const override {
        return site_.pageName(request);
    }
    // Must be called only once, since a std::promise takes a single value.
    void open() { opening_.set_value(); }

    // A count of 1 means the first /login releases the waiting test, and later logins do not block
    // on it.
    std::latch arrived{1};

  private:
    web::RequestHandler& site_;
    std::promise<void> opening_;
    // Members are initialised in declaration order, so opening_ already exists when its future is
    // taken here.
    std::shared_future<void> opened_ = opening_.get_future().share();
    // One thread, which spends its time blocked in opened_.wait() while a login is held.
    boost::asio::thread_pool waiter_{1};
};

TEST(HttpHostShutdown, FinishesTheRequestInFlightAndClosesIdleConnections) {
    TestDatabase database;
    accounts::initPasswordHashing();
    // Password hashing and the account tables are set up by hand because this test builds the site
    // without a TestHost.
    store::openAccountStore(database.connectionString(), /*create=*/false)->createTables();
    boost::asio::io_context io;
    boost::asio::thread_pool databasePool(2);
    accounts::SessionTable sessions(std::chrono::minutes(20));
    web::Metrics metrics;
    web::RequestLog log(nullptr);
    web::SiteSettings settings;
    settings.connectionString = database.connectionString();
    settings.startingSilver = 50000;
    web::GardenSite site(settings, ComponentServices{}, databasePool, sessions, metrics, log);
    LoginGate gate(site);
    web::ServerLimits limits;
    // A 30 s idle timeout means that closing the idle connection within the 1 s checked below can
    // only be shutdown's doing.
    limits.idleTimeout = 30s;
    web::HttpServer server(io, {boost::asio::ip::make_address("127.0.0.1"), 0}, gate, limits, metrics, log);
    server.start();
    std::vector<std::thread> ioThreads;
    // Two threads run the io_context, and each returns once the context has no work left.
    for (int i = 0; i < 2; ++i) {
        ioThreads.emplace_back([&] { io.run(); });
    }
    const unsigned short port = server.localEndpoint().port();

    const std::string cookie = signUp(port, "last");
    RawConnection idle(port);
    HttpClient client(port);
    // The login runs on another thread because it stays blocked in the gate until open() is
    // called.
    auto inFlight = std::async(std::launch::async, [&] {
        return client.post("/login", "name=last&password=a+good+password").status;
    });
    gate.arrived.wait();  // the login is in the server's hands
    const auto started = std::chrono::steady_clock::now();
    // Shutdown starts while the login is still held; only then is the gate opened, so the server
    // must finish a request that was already in flight.
    server.shutdown();
    gate.open();
    EXPECT_EQ(inFlight.get(), 303);
    // The idle connection gets no bytes, only a close.
    EXPECT_EQ(idle.readUntilClosed(1s), std::optional<std::string>(""));
    for (auto& t : ioThreads) {
        t.join();  // the io_context runs dry once the last connection has closed
    }
    // Every connection is closed once the threads have returned.
    EXPECT_EQ(server.openConnections(), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

}  // namespace
}  // namespace garden::testing

namespace garden::testing {
namespace {

// --log-format json: every line an object a log shipper reads, with the fields it expects, and no
// cookie, password, form value or query in any of them.
TEST(JsonRequestLog, EveryLineIsAnObjectWithTheFieldsAndNoSecrets) {
    web::ServeOptions options;
    // The default options, with only the log format set to JSON.
    options.logFormat = web::LogFormat::Json;
    TestHost host(options);
    const std::string password = "a very secret password";
    const std::string cookie = signUp(host.port(), "记录者", password);
    HttpClient client(host.port());
    // "secretform" is a form value and "secretquery" is a query value; neither may appear in any
    // log line.
    ASSERT_EQ(client.post("/garden/show.asp", "actid=8&flowerid=secretform", cookie).status, 200);
    ASSERT_EQ(client.get("/garden/look.asp?toname=secretquery", cookie).status, 200);
    makeUnreadable(host.database().path());
    const HttpReply failed = client.post("/garden/show.asp", "actid=7&flowerid=3", cookie);
    ASSERT_EQ(failed.status, 503);
    // The failed request's id is read from the x-request-id header.
    const std::string failedId = failed.header("x-request-id");
    ASSERT_FALSE(failedId.empty());
    host.shutdown();

    // UTC time with milliseconds and a trailing Z.
    const std::regex rfc3339(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
    std::istringstream lines(host.log());
    int requestLines = 0;
    bool failureExplained = false;
    std::set<std::string> paths;
    for (std::string line; std::getline(lines, line);) {
        // The cookie is checked by its value after the first '=', and the form field name actid is
        // checked along with the secret values.
        for (const std::string& secret :
             {password, cookie.substr(cookie.find('=') + 1), std::string("secretform"),
              std::string("secretquery"), std::string("actid")}) {
            EXPECT_EQ(line.find(secret), std::string::npos) << secret << " in " << line;
        }
        boost::system::error_code error;
        const boost::json::value parsed = boost::json::parse(line, error);
        ASSERT_FALSE(error) << "not JSON: " << line;
        ASSERT_TRUE(parsed.is_object()) << line;
        const auto& o = parsed.as_object();
        ASSERT_TRUE(o.contains("time") && o.contains("level")) << line;
        EXPECT_TRUE(std::regex_match(std::string(o.at("time").as_string()), rfc3339)) << line;
        const std::string level(o.at("level").as_string());
        EXPECT_TRUE(level == "info" || level == "warn" || level == "error") << line;
        // Lines with a status are request lines, and each must carry the id, client, method, path
        // and a numeric ms field.
        if (o.contains("status")) {
            ++requestLines;
            for (const char* field : {"request_id", "client", "method", "path", "ms"}) {
                EXPECT_TRUE(o.contains(field)) << field << " missing in " << line;
            }
            EXPECT_EQ(o.at("client").as_string(), "127.0.0.1") << line;
            // Paths are gathered so the look.asp request can be shown to be logged without its
            // query.
            paths.insert(std::string(o.at("path").as_string()));
            EXPECT_TRUE(o.at("ms").is_number()) << line;
        } else if (o.contains("request_id") && o.at("request_id").as_string() == failedId) {
            // The failure is told under the id the player's page shows: a skipped step with its
            // operation, step and code, or the detail of what failed.
            failureExplained = failureExplained ||
                               (level == "warn" && o.contains("step") && o.contains("code")) ||
                               level == "error";
        }
    }
    // The sign-up, the two successful requests and the failed one give at least four request
    // lines.
    EXPECT_GE(requestLines, 4);
    EXPECT_TRUE(paths.contains("/garden/look.asp")) << "the path is logged without its query";
    EXPECT_TRUE(failureExplained) << host.log();
}

}  // namespace
}  // namespace garden::testing

namespace garden::testing {
namespace {

// Sessions whose browsers never come back are removed by the host's sweep on its timer, without
// a login or a request to bring it about, and /metrics counts them.
TEST(SessionSweep, TheHostRemovesExpiredSessionsOnItsTimer) {
    web::ServeOptions options;
    // A 50 ms sweep interval lets the test see the sweep within its polling loop.
    options.sessionSweepInterval = std::chrono::milliseconds(50);
    TestHost host(options);
    {
        // The sessions are written straight into the store, not through the host, and the store is
        // closed at the end of this block.
        auto accounts = store::openAccountStore(host.database().connectionString(), false);
        for (int i = 0; i < 30; ++i) {
            // Thirty session rows, each keyed by the hash of a made-up id; the test expects the
            // sweep to remove all thirty.
            accounts->createSession(accounts::SessionTable::hashOf("gone-" + std::to_string(i)), "某人",
                                    1000 + i);
        }
    }
    const std::string expected = "garden_sessions_expired_removed_total 30\n";
    std::string metrics;
    HttpClient client(host.port());
    // Polls /metrics every 25 ms, at most 200 times (about 5 s), and stops as soon as the removal
    // count reads 30.
    for (int i = 0; i < 200 && metrics.find(expected) == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        metrics = client.get("/metrics").body;
    }
    EXPECT_NE(metrics.find(expected), std::string::npos) << metrics;
    // The metrics page also carries a build info line with a version label.
    EXPECT_NE(metrics.find("garden_build_info{version=\""), std::string::npos) << metrics;
}

}  // namespace
}  // namespace garden::testing
