// What guards the accounts and the game's forms: player names in one Unicode form and without
// invisible characters, the limits on login attempts and on password hashing, the refusal of forms
// posted from other sites, the security headers, and a purse that stays JSON.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/garden_text.h"
#include "tests/support/test_host.h"
#include "web/login_guard.h"
#include "web/player_names.h"

namespace garden::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

const std::string kForm = "application/x-www-form-urlencoded";

// ---------- Player names ----------

TEST(PlayerNames, AreKeptInNormalizationFormC) {
    struct Case {
        std::string typed;
        std::string kept;
    } cases[] = {
        {"caf\xC3\xA9", "caf\xC3\xA9"},                // composed é stays
        {"cafe\xCC\x81", "caf\xC3\xA9"},               // e + combining acute becomes é
        {"\xEA\xB0\x80", "\xEA\xB0\x80"},              // 가 stays
        {"\xE1\x84\x80\xE1\x85\xA1", "\xEA\xB0\x80"},  // conjoining jamo become 가
        {"\xE2\x84\xAB", "\xC3\x85"},                  // ANGSTROM SIGN becomes Å
        {"小明", "小明"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(web::normalizedName(c.typed), c.kept) << c.typed;
    }
    EXPECT_FALSE(web::normalizedName("caf\xE9"));  // Latin-1, not UTF-8
}

TEST(PlayerNames, InvisibleAndDirectionChangingCharactersAreRefused) {
    struct Case {
        std::string name;
        std::string said;  // empty: the name may be used
    } cases[] = {
        {"rose", ""},
        {"two words", ""},
        {"小明", ""},
        {"caf\xC3\xA9", ""},
        {"evil\xE2\x80\xAEgnp", "invisible"},    // U+202E RIGHT-TO-LEFT OVERRIDE
        {"zero\xE2\x80\x8Bwidth", "invisible"},  // U+200B ZERO WIDTH SPACE
        {"\xEF\xBB\xBFmark", "invisible"},       // U+FEFF BYTE ORDER MARK
        {"join\xE2\x80\x8D"
         "er",
         "invisible"},                         // U+200D ZERO WIDTH JOINER
        {"iso\xE2\x81\xA6late", "invisible"},  // U+2066 LEFT-TO-RIGHT ISOLATE
        {"soft\xC2\xADhyphen", "invisible"},   // U+00AD SOFT HYPHEN
        {"filler\xE3\x85\xA4", "invisible"},   // U+3164 HANGUL FILLER
        {"tag\xF3\xA0\x80\x81", "invisible"},  // U+E0001 LANGUAGE TAG
        {"private\xEE\x80\x80", "invisible"},  // U+E000, private use
        {"no\xC2\xA0"
         "break",
         "ordinary space"},                           // U+00A0
        {"wide\xE3\x80\x80space", "ordinary space"},  // U+3000
        {"line\nbreak", "control characters"},
        {"para\xE2\x80\xA9graph", "control characters"},  // U+2029
        {" padded", "begin or end with a blank"},
        {"", "Choose a name"},
        {std::string(41, 'x'), "at most 40"},
        {std::string(40, 'x'), ""},
    };
    for (const Case& c : cases) {
        const auto problem = web::nameProblem(c.name);
        if (c.said.empty()) {
            EXPECT_FALSE(problem) << c.name << ": " << problem.value_or("");
        } else {
            ASSERT_TRUE(problem) << c.name;
            EXPECT_TRUE(contains(*problem, c.said)) << c.name << ": " << *problem;
        }
    }
}

class AccountGuards : public ::testing::Test {
  protected:
    static web::ServeOptions options() {
        web::ServeOptions o;
        o.startingSilver = 50000;
        return o;
    }
    TestHost host{options()};
    unsigned short port() { return host.port(); }
};

TEST_F(AccountGuards, OneNameInTwoNormalizationFormsIsOnePlayer) {
    const std::string password = "a good password";
    signUp(port(), "caf%C3%A9", password);  // é composed
    HttpClient client(port());
    const HttpReply again =
        client.post("/signup", "name=cafe%CC%81&password=another+password");  // e + U+0301
    EXPECT_EQ(again.status, 409) << again.body;
    EXPECT_TRUE(contains(again.body, "exists already")) << again.body;
    EXPECT_TRUE(sessionCookie(again).empty());

    // Logging in with the decomposed form finds the player that signed up composed.
    const HttpReply login = client.post("/login", "name=cafe%CC%81&password=a+good+password");
    ASSERT_EQ(login.status, 303) << login.body;
    const HttpReply garden = client.get("/garden/", sessionCookie(login));
    EXPECT_TRUE(contains(garden.body, "caf\xC3\xA9"));

    // A player signed up decomposed is stored composed.
    signUp(port(), "Jose%CC%81", password);
    EXPECT_EQ(host.database().player("Jos\xC3\xA9").silver.toNumber(), 50000);
}

TEST_F(AccountGuards, SignUpRefusesInvisibleCharacters) {
    HttpClient client(port());
    for (const std::string name : {"evil%E2%80%AEgnp", "zero%E2%80%8Bwidth", "%EF%BB%BFmark"}) {
        const HttpReply reply = client.post("/signup", "name=" + name + "&password=a+good+password");
        EXPECT_EQ(reply.status, 400) << name;
        EXPECT_TRUE(contains(reply.body, "invisible characters")) << name << ": " << reply.body;
        EXPECT_TRUE(sessionCookie(reply).empty()) << name;
    }
}

// ---------- Attempt limits ----------

TEST(AttemptLimiter, GivesABurstThenOneAttemptPerRefill) {
    web::AttemptLimiter limiter({3, 10s});
    const auto start = Clock::now();
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(limiter.take("victim", start)) << i;
    }
    const auto refused = limiter.take("victim", start);
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, 10s);
    EXPECT_FALSE(limiter.take("someone else", start));  // buckets are per key
    const auto stillRefused = limiter.take("victim", start + 4s);
    ASSERT_TRUE(stillRefused);
    EXPECT_EQ(*stillRefused, 6s);
    EXPECT_FALSE(limiter.take("victim", start + 10s));  // one came back...
    EXPECT_TRUE(limiter.take("victim", start + 10s));   // ...and only one
    // A long wait fills the bucket to the burst, no further.
    const auto later = start + 1h;
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(limiter.take("victim", later)) << i;
    }
    EXPECT_TRUE(limiter.take("victim", later));
}

TEST(AttemptLimiter, KeepsAtMostItsKeysAndDropsFullBucketsFirst) {
    web::AttemptLimiter limiter({2, 60s}, /*mostKeys=*/3);
    const auto now = Clock::now();
    EXPECT_FALSE(limiter.take("spent", now));
    EXPECT_FALSE(limiter.take("spent", now));
    EXPECT_FALSE(limiter.take("b", now));
    EXPECT_FALSE(limiter.take("c", now));
    EXPECT_EQ(limiter.keys(), 3u);
    // A minute on, "b" and "c" are full again and may go; "spent" has one attempt back, no more.
    const auto later = now + 60s;
    EXPECT_FALSE(limiter.take("d", later));
    EXPECT_LE(limiter.keys(), 3u);
    EXPECT_FALSE(limiter.take("spent", later));
    EXPECT_TRUE(limiter.take("spent", later));
    // However many names come, the table stays bounded and a new name gets its burst.
    for (int i = 0; i < 50; ++i) {
        EXPECT_FALSE(limiter.take("name" + std::to_string(i), later)) << i;
        EXPECT_LE(limiter.keys(), 3u) << i;
    }
}

class LimitedLogins : public ::testing::Test {
  protected:
    static web::ServeOptions options() {
        web::ServeOptions o;
        o.login.perName = {3, 60s};
        o.login.perAddress = {8, 60s};
        return o;
    }
    TestHost host{options()};
    unsigned short port() { return host.port(); }
};

TEST_F(LimitedLogins, ABurstOfLoginsToOneNameGets429EvenWithTheRightPassword) {
    signUp(port(), "victim", "right password");  // sign-up spends one attempt of the address
    HttpClient client(port());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(client.post("/login", "name=victim&password=wrong+guess").status, 401) << i;
    }
    for (const std::string password : {"wrong+guess", "right+password"}) {
        const HttpReply refused = client.post("/login", "name=victim&password=" + password);
        EXPECT_EQ(refused.status, 429) << password;
        // The wait until the name's next attempt: a minute less what the attempts so far took
        // (on a loaded machine a second or so), rounded up.
        const std::string wait = refused.header("retry-after");
        ASSERT_FALSE(wait.empty()) << password;
        EXPECT_GE(std::stoi(wait), 50) << password;
        EXPECT_LE(std::stoi(wait), 60) << password;
        EXPECT_TRUE(contains(refused.body, "Wait " + wait + " seconds")) << refused.body;
        EXPECT_TRUE(sessionCookie(refused).empty()) << password;
    }
    // The name's limit is the name's: another player from the same address may still log in...
    signUp(port(), "bystander", "right password");
    EXPECT_EQ(client.post("/login", "name=bystander&password=right+password").status, 303);
    // ...until the address has spent its own burst: 8 in all, sign-ups included.
    const HttpReply spent = client.post("/login", "name=bystander&password=right+password");
    EXPECT_EQ(spent.status, 429);
    EXPECT_FALSE(spent.header("retry-after").empty());
    EXPECT_TRUE(contains(spent.body, "from your address")) << spent.body;
    const HttpReply signUpSpent = client.post("/signup", "name=newcomer&password=right+password");
    EXPECT_EQ(signUpSpent.status, 429);
}

// Behind a proxy every connection comes from the proxy: with --trust-forwarded-for the address the
// proxy appended counts, and what a client wrote before it never does.
TEST(ForwardedFor, TheProxysLastEntryIsTheAddressOnlyWhenTrusted) {
    struct Case {
        bool trusted;
        std::vector<std::string> headers;  // X-Forwarded-For fields, in order
        bool sharesTheBucket;              // with the other requests from 127.0.0.1 that the test spends
    };
    const Case cases[] = {
        {false, {"203.0.113.7"}, true},
        {true, {"203.0.113.7"}, false},
        {true, {"127.0.0.1"}, true},
        {true, {"127.0.0.1, 203.0.113.7"}, false},
        {true, {"203.0.113.7, 127.0.0.1"}, true},    // the client wrote the first entry
        {true, {"203.0.113.7", "127.0.0.1"}, true},  // and here a header of its own
        {true, {"127.0.0.1", " 203.0.113.7 "}, false},
        {true, {}, true},  // no header: the connection's address
    };
    for (const Case& c : cases) {
        web::ServeOptions o;
        o.login.perAddress = {2, 60s};
        o.trustForwardedFor = c.trusted;
        TestHost host(o);
        HttpClient client(host.port());
        for (int i = 0; i < 2; ++i) {  // the burst of 127.0.0.1, without any forwarding header
            EXPECT_EQ(client.post("/login", "name=nobody&password=wrong+guess").status, 401);
        }
        std::string request =
            "POST /login HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n";
        for (const std::string& header : c.headers) {
            request += "X-Forwarded-For: " + header + "\r\n";
        }
        const std::string body = "name=someone&password=wrong+guess";
        request += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        RawConnection raw(host.port());
        raw.send(request);
        const auto reply = raw.readUntilClosed(5s);
        ASSERT_TRUE(reply);
        const std::string what =
            (c.trusted ? "trusted " : "untrusted ") + ::testing::PrintToString(c.headers);
        EXPECT_TRUE(reply->starts_with(c.sharesTheBucket ? "HTTP/1.1 429" : "HTTP/1.1 401")) << what << "\n"
                                                                                             << *reply;
    }
}

// ---------- A login flood ----------

class LoginFlood : public ::testing::Test {
  protected:
    static web::ServeOptions options() {
        web::ServeOptions o;
        o.ioThreads = 2;
        o.databaseThreads = 2;
        o.login.hashThreads = 1;
        o.login.hashQueue = 4;
        o.login.perName = {3, 60s};
        o.login.perAddress = {100000, 1ms};  // the flood comes from one address; its names are limited
        return o;
    }
    TestHost host{options()};
    unsigned short port() { return host.port(); }
};

Clock::duration median(std::vector<Clock::duration> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

TEST_F(LoginFlood, GameRequestsKeepTheirPaceWhileWrongLoginsPourIn) {
    const std::string cookie = signUp(port(), "gardener");
    signUp(port(), "victim", "right password");
    HttpClient game(port());
    auto timedGameRequest = [&] {
        const auto start = Clock::now();
        const HttpReply reply = game.get("/garden/show.asp", cookie);
        EXPECT_EQ(reply.status, 200);
        return Clock::now() - start;
    };
    std::vector<Clock::duration> baseline;
    for (int i = 0; i < 30; ++i) {
        baseline.push_back(timedGameRequest());
    }

    constexpr int kFlooders = 24;
    constexpr int kAttemptsEach = 30;
    std::atomic<int> running{kFlooders};
    std::atomic<int> unauthorized{0}, tooMany{0}, busy{0}, other{0}, withoutRetryAfter{0};
    std::vector<std::thread> flood;
    for (int t = 0; t < kFlooders; ++t) {
        flood.emplace_back([&, t] {
            try {
                HttpClient client(port());
                for (int i = 0; i < kAttemptsEach; ++i) {
                    // Half go for one player's name, half for names nobody has.
                    const std::string name = i % 2 == 0 ? "victim" : "nobody" + std::to_string(t * 1000 + i);
                    const HttpReply reply = client.post("/login", "name=" + name + "&password=wrong+guess");
                    if (reply.status == 401) {
                        ++unauthorized;
                    } else if (reply.status == 429 || reply.status == 503) {
                        ++(reply.status == 429 ? tooMany : busy);
                        if (reply.header("retry-after").empty()) {
                            ++withoutRetryAfter;
                        }
                    } else {
                        ++other;
                    }
                }
            } catch (const std::exception&) {
                ++other;
            }
            --running;
        });
    }
    std::vector<Clock::duration> duringFlood;
    // Paced, so that the samples spread over the flood rather than crowd its first moments.
    for (int i = 0; i < 200 && (running > 0 || duringFlood.size() < 10); ++i) {
        duringFlood.push_back(timedGameRequest());
        std::this_thread::sleep_for(10ms);
    }
    const bool floodOutlastedSamples = running > 0;
    for (auto& t : flood) {
        t.join();
    }

    const auto before = median(baseline);
    const auto during = median(duringFlood);
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    std::printf(
        "median game request: %.2f ms before the flood, %.2f ms during it (%zu samples); %d refused "
        "429, %d refused 503, %d wrong\n",
        ms(before), ms(during), duringFlood.size(), tooMany.load(), busy.load(), unauthorized.load());
    // Generous: the hashing thread still takes one of the cores, but game requests no longer wait
    // behind the password checks.
    EXPECT_LT(during, before * 20 + 100ms)
        << "median game request " << ms(before) << " ms before the flood, " << ms(during) << " ms during it ("
        << duringFlood.size() << " samples; flood still running at the end: " << floodOutlastedSamples << ")";
    EXPECT_GT(unauthorized, 0);
    EXPECT_GT(tooMany, 0);
    EXPECT_GT(busy, 0);
    EXPECT_EQ(withoutRetryAfter, 0);
    EXPECT_EQ(other, 0);

    // Still responsive: the game, and a right password once its name's bucket has a token again
    // (a new name here, since "victim" waits a minute).
    HttpClient after(port());
    EXPECT_EQ(after.get("/healthz").status, 200);
    signUp(port(), "latecomer", "right password");
    EXPECT_EQ(after.post("/login", "name=latecomer&password=right+password").status, 303);
}

// ---------- Forms from other sites ----------

class CrossSite : public AccountGuards {
  protected:
    std::string ownHost() { return "127.0.0.1:" + std::to_string(port()); }
    std::int64_t silverOf(const std::string& name) {
        return static_cast<std::int64_t>(host.database().player(name).silver.toNumber());
    }
};

TEST_F(CrossSite, FormsFromAnotherSiteAreRefusedWith403) {
    signUp(port(), "gardener");
    HttpClient client(port());
    struct Case {
        std::string header;  // Origin or Referer
        std::string value;
        bool allowed;
    } cases[] = {
        {"Origin", "https://elsewhere", false},
        {"Origin", "http://elsewhere.example:" + std::to_string(port()), false},
        {"Origin", "null", false},
        {"Origin", "https://127.0.0.1:" + std::to_string(port()), false},  // not served over HTTPS
        {"Origin", "http://127.0.0.1:" + std::to_string(port() + 1), false},
        {"Referer", "https://elsewhere/attack.html", false},
        {"Referer", "http://127.0.0.1:" + std::to_string(port()) + "@elsewhere/", false},
        {"Origin", "http://127.0.0.1:" + std::to_string(port()), true},
        {"Origin", "HTTP://127.0.0.1:" + std::to_string(port()), true},
        {"Referer", "http://127.0.0.1:" + std::to_string(port()) + "/garden/", true},
    };
    int round = 0;
    for (const Case& c : cases) {
        // An action in the garden: reclaiming a new player's garden costs silver.
        const std::string player = "player" + std::to_string(round++);
        const std::map<std::string, std::string> headers{{"Content-Type", kForm},
                                                         {"Cookie", signUp(port(), player)},
                                                         {"Host", ownHost()},
                                                         {c.header, c.value}};
        const std::int64_t silverBefore = silverOf(player);
        const HttpReply action = client.send("POST", "/garden/show.asp", "actid=8", headers);
        if (c.allowed) {
            EXPECT_EQ(action.status, 200) << c.header << ": " << c.value << " " << action.header("location");
            EXPECT_LT(silverOf(player), silverBefore) << c.header << ": " << c.value;
        } else {
            EXPECT_EQ(action.status, 403) << c.header << ": " << c.value;
            EXPECT_TRUE(contains(action.body, "not from the garden")) << action.body;
            EXPECT_EQ(silverOf(player), silverBefore) << c.header << ": " << c.value;
        }

        auto withoutCookie = headers;
        withoutCookie.erase("Cookie");
        const HttpReply login =
            client.send("POST", "/login", "name=gardener&password=a+good+password", withoutCookie);
        EXPECT_EQ(login.status, c.allowed ? 303 : 403) << c.header << ": " << c.value;
        EXPECT_EQ(sessionCookie(login).empty(), !c.allowed) << c.header << ": " << c.value;

        const HttpReply signup =
            client.send("POST", "/signup", "name=intruder&password=a+good+password", headers);
        if (!c.allowed) {
            EXPECT_EQ(signup.status, 403) << c.header << ": " << c.value;
            EXPECT_TRUE(sessionCookie(signup).empty());
        }
    }
    // A forged logout leaves the session alone; the player's own ends it.
    const std::string session = sessionCookie(
        client.send("POST", "/login", "name=gardener&password=a+good+password",
                    {{"Content-Type", kForm}, {"Host", ownHost()}, {"Origin", "http://" + ownHost()}}));
    ASSERT_FALSE(session.empty());
    const HttpReply forged = client.send(
        "POST", "/logout", "", {{"Cookie", session}, {"Host", ownHost()}, {"Origin", "https://elsewhere"}});
    EXPECT_EQ(forged.status, 403);
    EXPECT_EQ(client.get("/garden/", session).status, 200);
    const HttpReply own = client.send(
        "POST", "/logout", "", {{"Cookie", session}, {"Host", ownHost()}, {"Origin", "http://" + ownHost()}});
    EXPECT_EQ(own.status, 303);
    EXPECT_EQ(client.get("/garden/", session).status, 302);
}

TEST_F(CrossSite, AGetOfTheGardenFrameCarriesNoActionOnlyTheTick) {
    // Two players alike; one frame is loaded plainly, the other with an action in its query string.
    const std::string plain = signUp(port(), "plain");
    const std::string queried = signUp(port(), "queried");
    HttpClient client(port());
    EXPECT_EQ(client.get("/garden/show.asp", plain).status, 200);
    for (const std::string query : {"?actid=8&flowerid=0", "?actid=7&flowerid=3", "?actid=8"}) {
        const HttpReply reply = client.get("/garden/show.asp" + query, queried);
        EXPECT_EQ(reply.status, 200) << query;
    }
    // A POST with the action in its query string and none in its form does nothing either.
    EXPECT_EQ(client.post("/garden/show.asp?actid=8&flowerid=1", "", queried).status, 200);
    const auto a = host.database().player("plain");
    const auto b = host.database().player("queried");
    EXPECT_EQ(a.silver.toNumber(), 50000);
    EXPECT_EQ(b.silver.toNumber(), 50000);
    EXPECT_EQ(bedsOf(a.garden.isNull() ? "" : a.garden.toText()),
              bedsOf(b.garden.isNull() ? "" : b.garden.toText()));
    EXPECT_EQ(a.items.isNull(), b.items.isNull());
}

TEST_F(CrossSite, APostWithNeitherOriginNorRefererIsCarriedOut) {
    // Scripts and command-line clients send neither; a browser always sends Origin with a POST.
    const std::string cookie = signUp(port(), "scripted");
    HttpClient client(port());
    EXPECT_EQ(client.post("/garden/show.asp", "actid=8&flowerid=0", cookie).status, 200);
    EXPECT_EQ(silverOf("scripted"), 49000);
}

TEST(SecureCookie, IsSetWhenTheHostIsServedOverHttps) {
    struct Case {
        bool https;
        bool trustForwardedProto;
        std::string forwardedProto;  // empty: none sent
        bool secure;
    } cases[] = {
        {false, false, "", false},
        {false, false, "https", false},  // an untrusted header counts for
                                         // nothing
        {true, false, "", true},
        {false, true, "https", true},
        {false, true, "https, http", true},
        {false, true, "http", false},
        {false, true, "", false},
    };
    for (const Case& c : cases) {
        web::ServeOptions options;
        options.https = c.https;
        options.trustForwardedProto = c.trustForwardedProto;
        TestHost host(options);
        const std::string self = "127.0.0.1:" + std::to_string(host.port());
        std::map<std::string, std::string> headers{{"Content-Type", kForm}, {"Host", self}};
        if (!c.forwardedProto.empty()) {
            headers["X-Forwarded-Proto"] = c.forwardedProto;
        }
        HttpClient client(host.port());
        const std::string origin = (c.secure ? "https://" : "http://") + self;
        headers["Origin"] = origin;
        const HttpReply reply = client.send("POST", "/signup", "name=p&password=a+good+password", headers);
        ASSERT_EQ(reply.status, 303) << c.forwardedProto << " " << reply.body;
        EXPECT_EQ(contains(reply.header("set-cookie"), "; Secure"), c.secure)
            << c.https << c.trustForwardedProto << " '" << c.forwardedProto
            << "': " << reply.header("set-cookie");
        // The other scheme's origin is another site.
        headers["Origin"] = (c.secure ? "http://" : "https://") + self;
        EXPECT_EQ(client.send("POST", "/login", "name=p&password=a+good+password", headers).status, 403);
    }
}

TEST_F(CrossSite, EveryPageCarriesTheSecurityHeaders) {
    const std::string cookie = signUp(port(), "viewer");
    signUp(port(), "neighbour");
    HttpClient client(port());
    struct Case {
        std::string target;
        bool componentFrame;
    } cases[] = {
        {"/login", false},        {"/garden/", false},          {"/garden/visit", false},
        {"/garden/purse", false}, {"/static/garden.js", false}, {"/error.asp?id=440", false},
        {"/no/such/page", false}, {"/garden/show.asp", true},   {"/garden/look.asp?toname=neighbour", true},
    };
    for (const Case& c : cases) {
        const HttpReply reply = client.get(c.target, cookie);
        const std::string policy = reply.header("content-security-policy");
        EXPECT_TRUE(contains(policy, "frame-ancestors 'self'")) << c.target << ": " << policy;
        EXPECT_TRUE(contains(policy, "base-uri 'none'")) << c.target << ": " << policy;
        EXPECT_EQ(contains(policy, "'unsafe-inline'"), c.componentFrame) << c.target << ": " << policy;
        EXPECT_EQ(reply.header("x-content-type-options"), "nosniff") << c.target;
        EXPECT_EQ(reply.header("referrer-policy"), "same-origin") << c.target;
    }
}

// ---------- The purse ----------

TEST_F(CrossSite, ThePurseIsJsonWhateverBytesTheItemListHolds) {
    const std::string cookie = signUp(port(), "collector");
    HttpClient client(port());
    struct Case {
        std::string stored;
        std::vector<std::string> names;
    } cases[] = {
        {"烈焰|2;", {"烈焰"}},
        {"bad\xFFname|1;", {"bad\xEF\xBF\xBDname"}},
        {"\xC3|3;冰雪|1;", {"\xEF\xBF\xBD", "冰雪"}},                     // a cut two-byte sequence
        {"\xED\xA0\x80x|4;", {"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDx"}},  // an encoded surrogate
        {"\xE7\x83|1;", {"\xEF\xBF\xBD"}},                                // a cut three-byte sequence
    };
    for (const Case& c : cases) {
        host.database().setItems("collector", Value::text(c.stored));
        const HttpReply purse = client.get("/garden/purse", cookie);
        ASSERT_EQ(purse.status, 200);
        boost::system::error_code ec;
        const boost::json::value json = boost::json::parse(purse.body, ec);
        ASSERT_FALSE(ec) << "not JSON: " << ec.message() << "\n" << purse.body;
        const auto& items = json.at("items").as_array();
        ASSERT_EQ(items.size(), c.names.size()) << purse.body;
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].at("name").as_string(), c.names[i]) << purse.body;
        }
    }
}

}  // namespace
}  // namespace garden::testing
