// Clients that mean harm: endless chunk lines and trailers, headers of many fields, and requests
// that arrive slowly on purpose and reopen whenever the server closes them, over loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_host.h"
#include "web/server_limits.h"

namespace garden::testing {
namespace {

using namespace std::chrono_literals;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

web::ServeOptions hostileOptions() {
    web::ServeOptions o;
    o.limits.bodyBytes = 4096;
    o.limits.idleTimeout = 30s;
    o.limits.requestTimeout = 20s;  // longer than any test: only the rules tested end a request
    return o;
}

// What one request, sent raw on a new connection, gets before the server closes it.
std::string answerTo(unsigned short port, const std::string& bytes) {
    RawConnection raw(port);
    raw.send(bytes);
    return raw.readUntilClosed(5s).value_or("(no answer within 5 s)");
}

// "HTTP/1.1 200" and the like.
std::string statusOf(const std::string& reply) {
    return reply.substr(0, 12);
}

// An endless chunk line is refused once it passes the cap, not held until the request's time runs
// out; so are a chunk extension, a trailer field and a trailer of many fields.
TEST(HttpHostile, LongChunkLinesAndTrailersAreRefusedAfterAFewKilobytes) {
    TestHost host(hostileOptions());
    const std::string head =
        "POST /garden/show.asp HTTP/1.1\r\nHost: x\r\nCookie: " + signUp(host.port(), "chunks") +
        "\r\nContent-Type: application/x-www-form-urlencoded\r\nTransfer-Encoding: chunked\r\nConnection: "
        "close\r\n\r\n";
    std::string manyFields;
    for (int i = 0; i < 200; ++i) {
        manyFields += "a: b\r\n";
    }
    struct Case {
        std::string name;
        std::string body;  // sent after the header; the connection stays open
        std::string status;
    } cases[] = {
        {"a chunk line without end", "5;" + std::string(64 * 1024, 'a'), "HTTP/1.1 400"},
        {"a long size", std::string(64 * 1024, '0'), "HTTP/1.1 400"},
        {"a long extension", "5;e=" + std::string(8 * 1024, 'v') + "\r\nhello\r\n0\r\n\r\n", "HTTP/1.1 400"},
        {"a long trailer field", "5\r\nhello\r\n0\r\nt: " + std::string(8 * 1024, 'v') + "\r\n\r\n",
         "HTTP/1.1 400"},
        {"a trailer of many fields", "5\r\nhello\r\n0\r\n" + manyFields + "\r\n", "HTTP/1.1 431"},
        {"a short extension and trailer", "8;e=v\r\nactid=99\r\n0\r\nt: v\r\n\r\n", "HTTP/1.1 200"},
    };
    for (const Case& c : cases) {
        RawConnection raw(host.port());
        try {
            raw.send(head + c.body);
        } catch (const std::exception&) {
            // refused before all of it went out: the answer is still there to read
        }
        const std::string reply = raw.readUntil("\r\n\r\n", 5s);
        EXPECT_EQ(statusOf(reply), c.status) << c.name << ": " << reply.substr(0, 200);
    }
}

// A cap on the fields of a header, however they are written, and on its bytes: 431 each.
TEST(HttpHostile, HeadersOfTooManyFieldsOrBytesGet431) {
    TestHost host(hostileOptions());
    auto fields = [](int count, const std::string& field) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            text += field;
        }
        return text;
    };
    struct Case {
        std::string name;
        std::string fields;  // besides Host
        std::string status;
    } cases[] = {
        // Host and Connection make two more.
        {"100 fields in all", fields(98, "a:b\r\n"), "HTTP/1.1 200"},
        {"101 fields of a:b", fields(99, "a:b\r\n"), "HTTP/1.1 431"},
        {"101 fields of a: b", fields(99, "a: b\r\n"), "HTTP/1.1 431"},
        {"3,000 fields of a:b", fields(3000, "a:b\r\n"), "HTTP/1.1 431"},
        {"20,000 fields of a:b", fields(20000, "a:b\r\n"), "HTTP/1.1 431"},
        {"20,000 fields of a: b", fields(20000, "a: b\r\n"), "HTTP/1.1 431"},
        {"one field of 17 KiB", "a: " + std::string(17 * 1024, 'b') + "\r\n", "HTTP/1.1 431"},
    };
    for (const Case& c : cases) {
        const std::string reply = answerTo(
            host.port(), "GET /hello HTTP/1.1\r\nHost: x\r\n" + c.fields + "Connection: close\r\n\r\n");
        EXPECT_EQ(statusOf(reply), c.status) << c.name;
    }
}

// Absolute-form targets are served as their path with their host; OPTIONS * is answered;
// expectations are met or refused.
TEST(HttpHostile, RequestTargetsAndExpectationsGetWhatHttpSays) {
    TestHost host(hostileOptions());
    struct Case {
        std::string request;
        std::string status;
        std::string part;  // in the reply
    } cases[] = {
        {"GET http://x/hello HTTP/1.1\r\nHost: elsewhere\r\n", "HTTP/1.1 200", "Hello"},
        {"GET http://x:8080/healthz?a=b HTTP/1.1\r\nHost: x\r\n", "HTTP/1.1 200", "ok"},
        {"GET HTTP://X/hello HTTP/1.0\r\n", "HTTP/1.1 200", "Hello"},
        {"GET ftp://x/hello HTTP/1.1\r\nHost: x\r\n", "HTTP/1.1 400", "http://"},
        {"GET http://me@x/hello HTTP/1.1\r\nHost: x\r\n", "HTTP/1.1 400", "user information"},
        {"OPTIONS * HTTP/1.1\r\nHost: x\r\n", "HTTP/1.1 200", "Allow: GET, HEAD, POST, OPTIONS\r\n"},
        {"GET * HTTP/1.1\r\nHost: x\r\n", "HTTP/1.1 400", "OPTIONS"},
        {"POST /hello HTTP/1.1\r\nHost: x\r\nExpect: 200-ok\r\nContent-Length: 3\r\n", "HTTP/1.1 417",
         "100-continue"},
    };
    for (const Case& c : cases) {
        const std::string reply = answerTo(host.port(), c.request + "Connection: close\r\n\r\n");
        EXPECT_EQ(statusOf(reply), c.status) << c.request;
        EXPECT_TRUE(contains(reply, c.part)) << c.request << reply;
    }

    // The Origin check takes the host from the absolute form: a form from that host passes.
    const std::string cookie = signUp(host.port(), "absolute");
    const std::string logout = answerTo(host.port(),
                                        "POST http://garden.example/logout HTTP/1.1\r\n"
                                        "Host: other.example\r\nOrigin: http://garden.example\r\n"
                                        "Cookie: " +
                                            cookie +
                                            "\r\nContent-Length: 0\r\n"
                                            "Connection: close\r\n\r\n");
    EXPECT_TRUE(logout.starts_with("HTTP/1.1 30")) << logout.substr(0, 200);

    // 100-continue: the interim answer comes before the body is sent, and the final one after it.
    RawConnection raw(host.port());
    raw.send(
        "POST /login HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Type: "
        "application/x-www-form-urlencoded\r\nContent-Length: 28\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(raw.readUntil("\r\n\r\n", 5s), "HTTP/1.1 100 Continue\r\n\r\n");
    raw.send("name=absolute&password=wrong");
    const std::string final = raw.readUntilClosed(5s).value_or("");
    EXPECT_TRUE(final.starts_with("HTTP/1.1 200") || final.starts_with("HTTP/1.1 4")) << final.substr(0, 100);
    EXPECT_FALSE(contains(final, "100 Continue")) << final.substr(0, 100);
}

// Keeps `count` connections each with an unfinished request (`start`, then `drip` now and then),
// opening a new one whenever the server closes one, until it is destroyed.
class ToppedUpFlood {
  public:
    ToppedUpFlood(unsigned short port, std::size_t count, std::string start, std::string drip)
        : port_(port), start_(std::move(start)), drip_(std::move(drip)) {
        for (std::size_t i = 0; i < count; ++i) {
            open();
        }
        worker_ = std::thread([this] { run(); });
    }
    ~ToppedUpFlood() {
        stop_ = true;
        worker_.join();
    }
    ToppedUpFlood(const ToppedUpFlood&) = delete;
    ToppedUpFlood& operator=(const ToppedUpFlood&) = delete;
    std::size_t reopened() const { return reopened_; }

  private:
    // A new connection with the start of its request; nothing when the server would not take it.
    std::unique_ptr<RawConnection> opened() {
        try {
            auto connection = std::make_unique<RawConnection>(port_);
            connection->send(start_);
            return connection;
        } catch (const std::exception&) {
            return nullptr;
        }
    }
    void open() { connections_.push_back(opened()); }
    void run() {
        auto nextDrip = std::chrono::steady_clock::now() + 300ms;
        while (!stop_) {
            const bool drip = std::chrono::steady_clock::now() > nextDrip;
            for (auto& connection : connections_) {
                try {
                    if (!connection || connection->replyIfClosed()) {
                        connection = opened();
                        ++reopened_;
                    } else if (drip) {
                        connection->send(drip_);
                    }
                } catch (const std::exception&) {
                    connection = opened();  // the server closed it while the drip went out
                    ++reopened_;
                }
            }
            if (drip) {
                nextDrip += 300ms;
            }
            std::this_thread::sleep_for(5ms);
        }
    }

    unsigned short port_;
    std::string start_;
    std::string drip_;
    std::vector<std::unique_ptr<RawConnection>> connections_;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> reopened_{0};
    std::thread worker_;
};

// Until `done` holds, or fails the test after five seconds.
void pollUntil(const std::function<bool()>& done, const std::string& what) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("waited five seconds for " + what);
        }
        std::this_thread::sleep_for(5ms);
    }
}

// A slowloris that fills the connection cap and reopens what is closed: normal clients are still
// served, since headers that arrive too slowly make room as idle connections do.
TEST(HttpHostile, AToppedUpSlowlorisAtTheCapLeavesRoomForNormalClients) {
    web::ServeOptions o = hostileOptions();
    o.limits.maxConnections = 8;
    o.limits.maxConnectionsPerAddress = 8;  // the flood and the client share the loopback address
    TestHost host(o);
    const ToppedUpFlood slowloris(host.port(), 8, "GET /hello HTTP/1.1\r\nHost: x\r\n", "X-a: b\r\n");
    std::this_thread::sleep_for(400ms);  // the flood holds the cap
    int served = 0;
    for (int i = 0; i < 20; ++i) {
        try {
            HttpClient client(host.port());
            served += client.get("/hello").status == 200 ? 1 : 0;
        } catch (const std::exception&) {
        }
    }
    EXPECT_EQ(served, 20);
}

// A header, or a body, that stays below the minimum rate once the grace has passed is closed,
// long before the request's time runs out.
TEST(HttpHostile, RequestsBelowTheMinimumRateAreClosedAfterTheGrace) {
    web::ServeOptions o = hostileOptions();
    o.limits.requestGrace = 300ms;
    TestHost host(o);
    for (const std::string start :
         {"GET /hello HTTP/1.1\r\nHost: x\r\n",
          "POST /hello HTTP/1.1\r\nHost: x\r\nContent-Length: 4000\r\n\r\nname=x"}) {
        RawConnection slow(host.port());
        slow.send(start);
        const auto began = std::chrono::steady_clock::now();
        std::optional<std::string> closed;
        while (!closed && std::chrono::steady_clock::now() - began < 5s) {
            try {
                slow.send("a");  // a byte every 100 ms: 10 bytes a second
            } catch (const std::exception&) {
                closed = "";  // reset by the server
                break;
            }
            std::this_thread::sleep_for(100ms);
            closed = slow.replyIfClosed();
        }
        EXPECT_TRUE(closed) << start << ": still open after 5 s";
        EXPECT_GE(std::chrono::steady_clock::now() - began, 300ms) << start << ": closed within the grace";
    }
    // A request at a good pace is served.
    HttpClient client(host.port());
    EXPECT_EQ(client.get("/hello").status, 200);
}

// One client address may hold only its share of the connections; at that cap a newcomer from it
// makes room among its own, and with none to close it gets 503.
TEST(HttpHostile, OneAddressHoldsNoMoreConnectionsThanItsCap) {
    web::ServeOptions o = hostileOptions();
    o.limits.maxConnectionsPerAddress = 4;
    o.limits.minRequestRate = 0;  // unfinished headers stay: none of them may be closed for room
    TestHost host(o);
    std::vector<std::unique_ptr<RawConnection>> busy;
    for (int i = 0; i < 4; ++i) {
        busy.push_back(std::make_unique<RawConnection>(host.port()));
        busy.back()->send("GET /hello HTTP/1.1\r\nHost: x\r\n");
    }
    pollUntil([&] { return host.idleConnections() == 0; }, "the four headers to begin");
    const std::string refused = answerTo(host.port(), "GET /hello HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(refused.starts_with("HTTP/1.1 503")) << refused;
    // One finishes and goes: the address has room again.
    busy[0]->send("Connection: close\r\n\r\n");
    EXPECT_TRUE(busy[0]->readUntilClosed(5s).value_or("").starts_with("HTTP/1.1 200"));
    std::string served;
    pollUntil(
        [&] {
            served = answerTo(host.port(), "GET /hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
            return served.starts_with("HTTP/1.1 200");
        },
        "room for one more from the address");
}

// One client address may hold only its share of the body budget.
TEST(HttpHostile, OneAddressHoldsNoMoreOfTheBodyBudgetThanItsShare) {
    web::ServeOptions o = hostileOptions();
    o.limits.bodyMemoryBytes = 64 * 1024;
    o.limits.bodyMemoryPerAddress = 4096;  // one body
    o.limits.minRequestRate = 0;
    TestHost host(o);
    RawConnection held(host.port());
    held.send("POST /hello HTTP/1.1\r\nHost: x\r\nContent-Length: 4000\r\n\r\nabc");
    // The held body has its 4000 bytes of the share before the second asks: asked earlier, the
    // second could take its 200 first and leave the held one refused.
    HttpClient operations(host.port());
    pollUntil([&] { return contains(operations.get("/metrics").body, "\ngarden_request_body_bytes 4000\n"); },
              "the held body to take the address's share");
    const std::string second = answerTo(
        host.port(), "POST /hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 200\r\n\r\n" +
                         std::string(200, 'a'));
    EXPECT_TRUE(second.starts_with("HTTP/1.1 503")) << second;
    EXPECT_TRUE(contains(second, "Retry-After: 5\r\n")) << second;
}

// The defaults of the caps per client address, and the bounds of those given.
TEST(HttpHostile, TheCapsPerAddressFollowTheServersCaps) {
    web::ServerLimits limits;
    EXPECT_EQ(web::connectionCapOfAddress(limits, 10000), 2500u);
    EXPECT_EQ(web::connectionCapOfAddress(limits, 3), 1u);
    limits.maxConnectionsPerAddress = 50;
    EXPECT_EQ(web::connectionCapOfAddress(limits, 10000), 50u);
    EXPECT_EQ(web::connectionCapOfAddress(limits, 20), 20u);

    limits.bodyBytes = 64 * 1024;
    limits.bodyMemoryBytes = 64 * 1024 * 1024;
    EXPECT_EQ(web::bodyShareOfAddress(limits), 8u * 1024 * 1024);
    limits.bodyMemoryBytes = 256 * 1024;
    EXPECT_EQ(web::bodyShareOfAddress(limits), 64u * 1024);  // at least one body
    limits.bodyMemoryPerAddress = 1024 * 1024;
    EXPECT_EQ(web::bodyShareOfAddress(limits), 256u * 1024);  // at most the whole budget
    limits.bodyMemoryPerAddress = 1024;
    EXPECT_THROW(web::bodyShareOfAddress(limits), std::invalid_argument);  // less than one body
}

// A slow-body flood that keeps the whole body budget: a game action, a login and a sign-up still
// go through, as slow bodies make room for them.
TEST(HttpHostile, AToppedUpSlowBodyFloodLeavesRoomForGameLoginAndSignUp) {
    web::ServeOptions o = hostileOptions();
    o.limits.bodyMemoryBytes = 4 * 4096;       // four bodies of the largest size, which the flood declares
    o.limits.bodyMemoryPerAddress = 4 * 4096;  // every client here has the one loopback address
    o.limits.maxConnections = 64;
    o.limits.maxConnectionsPerAddress = 64;
    TestHost host(o);
    const std::string cookie = signUp(host.port(), "steady");
    const ToppedUpFlood slowBodies(host.port(), 12,
                                   "POST /garden/show.asp HTTP/1.1\r\nHost: x\r\nContent-Type: "
                                   "application/x-www-form-urlencoded\r\nContent-Length: 4096\r\n\r\na",
                                   "a");
    std::this_thread::sleep_for(400ms);  // the flood holds the budget
    HttpClient client(host.port());
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(client.post("/garden/show.asp", "actid=8", cookie).status, 200) << round;
        const HttpReply login = client.post("/login", "name=steady&password=a+good+password");
        EXPECT_EQ(login.status, 303) << round << login.body;
        const HttpReply signup =
            client.post("/signup", "name=newcomer" + std::to_string(round) + "&password=a+good+password");
        EXPECT_EQ(signup.status, 303) << round << signup.body;
    }
}

}  // namespace
}  // namespace garden::testing
