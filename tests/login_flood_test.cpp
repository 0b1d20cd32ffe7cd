// A flood of wrong logins from many connections: the host keeps answering the game, refuses what
// is over the limits with 429 or 503 and a Retry-After, and lets a right password in afterwards.
// How fast game requests stay during the flood is a benchmark's question, not this test's.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_host.h"

namespace garden::testing {
namespace {

using namespace std::chrono_literals;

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

TEST_F(LoginFlood, GameRequestsAreAnsweredWhileWrongLoginsPourIn) {
    const std::string cookie = signUp(port(), "gardener");
    signUp(port(), "victim", "right password");
    HttpClient game(port());
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(game.get("/garden/show.asp", cookie).status, 200) << i;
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
    // Game requests all through the flood, paced so that they spread over it rather than crowd
    // its first moments.
    for (int i = 0; i < 200 && (running > 0 || i < 10); ++i) {
        EXPECT_EQ(game.get("/garden/show.asp", cookie).status, 200) << i;
        std::this_thread::sleep_for(10ms);
    }
    for (auto& t : flood) {
        t.join();
    }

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

}  // namespace
}  // namespace garden::testing
