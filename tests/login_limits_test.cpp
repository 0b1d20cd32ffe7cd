// The limits on login attempts as the host applies them: per name, per client address, and which
// address counts behind a proxy.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/test_host.h"

namespace garden::testing {
namespace {

using namespace std::chrono_literals;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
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
        const HttpReply refused = client.post("/login", "name=victim&password=" + password, kEnglish);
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
    const HttpReply spent = client.post("/login", "name=bystander&password=right+password", kEnglish);
    EXPECT_EQ(spent.status, 429);
    EXPECT_FALSE(spent.header("retry-after").empty());
    EXPECT_TRUE(contains(spent.body, "from your address")) << spent.body;
    const HttpReply signUpSpent = client.post("/signup", "name=newcomer&password=right+password");
    EXPECT_EQ(signUpSpent.status, 429);
}

// A name longer than any player's is refused as it is, before anything is counted: a spray of them
// spends neither the address's attempts nor any memory of the limits.
TEST_F(LimitedLogins, ANameLongerThanAnyPlayersIsRefusedBeforeAnyLimit) {
    HttpClient client(port());
    for (int i = 0; i < 20; ++i) {
        const HttpReply reply = client.post(
            "/login", "name=" + std::string(4000, 'a') + std::to_string(i) + "&password=wrong+guess",
            kEnglish);
        EXPECT_EQ(reply.status, 400) << i;
        EXPECT_TRUE(contains(reply.body, "at most 40 characters")) << reply.body;
    }
    EXPECT_EQ(client.post("/login", "name=nobody&password=wrong+guess").status, 401);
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

}  // namespace
}  // namespace garden::testing
