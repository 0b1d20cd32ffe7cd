// Many connections at once: the connection cap, the eviction of idle connections and the budget
// of request bodies, over loopback with a small cap.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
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

// The value of an unlabelled metric in /metrics' text, or -1.
long long metricValue(const std::string& text, const std::string& name) {
    std::smatch match;
    if (std::regex_search(text, match, std::regex("\n" + name + " ([0-9]+)\n"))) {
        return std::stoll(match[1]);
    }
    return -1;
}

web::ServeOptions optionsWith(std::size_t maxConnections, std::size_t bodyMemory = 64 * 1024 * 1024) {
    web::ServeOptions o;
    o.limits.bodyBytes = 4096;
    o.limits.maxConnections = maxConnections;
    o.limits.maxConnectionsPerAddress = maxConnections;  // every client here has the one address
    o.limits.bodyMemoryBytes = bodyMemory;
    o.limits.idleTimeout = 30s;     // longer than any test: idle connections leave only when evicted
    o.limits.requestTimeout = 20s;  // likewise for unfinished requests
    // Unfinished requests stay as long as the tests here need them: no minimum rate, and every
    // body may come from the one loopback address.
    o.limits.minRequestRate = 0;
    o.limits.bodyMemoryPerAddress = bodyMemory;
    return o;
}

const std::string kHealthz = "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n";

// Waits until the host counts `count` connections waiting for a request.
void awaitIdleConnections(TestHost& host, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (host.idleConnections() != count) {
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("the host counts " + std::to_string(host.idleConnections()) +
                                     " idle connections, not " + std::to_string(count));
        }
        std::this_thread::sleep_for(1ms);
    }
}

// A keep-alive connection that has had one answer and now waits for its next request. The client
// may read the answer before the server has put the connection in its idle list, so this waits
// until the host counts `idleAfter` idle connections: the order in that list is the order tested.
std::unique_ptr<RawConnection> idleConnection(TestHost& host, std::size_t idleAfter) {
    auto raw = std::make_unique<RawConnection>(host.port());
    raw->send(kHealthz);
    const std::string reply = raw->readUntil("ok\n", 5s);
    if (!reply.starts_with("HTTP/1.1 200")) {
        throw std::runtime_error("the health check on a new connection failed: " + reply);
    }
    awaitIdleConnections(host, idleAfter);
    return raw;
}

// A connection whose request has begun (`start`) and is not finished, on a host with no other
// idle connection. A new connection counts as idle until its first bytes are read, so this waits
// until the host has admitted it (one idle connection) and has read what was sent (none again).
std::unique_ptr<RawConnection> startedRequest(TestHost& host, const std::string& start) {
    auto raw = std::make_unique<RawConnection>(host.port());
    awaitIdleConnections(host, 1);
    raw->send(start);
    awaitIdleConnections(host, 0);
    return raw;
}

TEST(HttpFlood, AtTheCapTheConnectionIdleLongestMakesRoomOldestFirst) {
    TestHost host(optionsWith(4));
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (std::size_t i = 0; i < 4; ++i) {
        idle.push_back(idleConnection(host, i + 1));
    }
    // Each newcomer is served, and the oldest idle connection is closed for it.
    for (std::size_t evicted = 0; evicted < 2; ++evicted) {
        auto newcomer = idleConnection(host, 4);
        EXPECT_EQ(idle[evicted]->readUntilClosed(5s), std::optional<std::string>("")) << evicted;
        for (std::size_t kept = evicted + 1; kept < idle.size(); ++kept) {
            EXPECT_EQ(idle[kept]->readUntilClosed(100ms), std::nullopt) << kept << " closed too early";
        }
        idle.push_back(std::move(newcomer));
    }
    // The survivors still answer on their connections.
    for (std::size_t kept = 2; kept < idle.size(); ++kept) {
        idle[kept]->send(kHealthz);
        EXPECT_TRUE(idle[kept]->readUntil("ok\n", 5s).starts_with("HTTP/1.1 200")) << kept;
    }
    HttpClient client(host.port());  // the fifth: makes room by closing idle[2]
    const std::string metrics = client.get("/metrics").body;
    EXPECT_EQ(metricValue(metrics, "garden_max_connections"), 4) << metrics;
    EXPECT_EQ(metricValue(metrics, "garden_connections_evicted_total"), 3) << metrics;
    EXPECT_EQ(metricValue(metrics, "garden_connections_refused_total"), 0) << metrics;
}

TEST(HttpFlood, AtTheCapWithNoneIdleANewConnectionGets503AtOnceAndIsServedOnceThereIsRoom) {
    TestHost host(optionsWith(4));
    std::vector<std::unique_ptr<RawConnection>> busy;
    for (int i = 0; i < 4; ++i) {
        busy.push_back(
            startedRequest(host, "GET /healthz HTTP/1.1\r\nHost: x\r\n"));  // the header never ends
    }
    for (int i = 0; i < 3; ++i) {
        RawConnection refused(host.port());
        const auto reply = refused.readUntilClosed(5s);
        ASSERT_TRUE(reply) << "the connection over the cap was left open";
        EXPECT_TRUE(reply->starts_with("HTTP/1.1 503")) << *reply;
        EXPECT_TRUE(contains(*reply, "Retry-After: 5\r\n")) << *reply;
        EXPECT_TRUE(contains(*reply, "Try again")) << *reply;
    }
    // The busy ones are still being waited for.
    EXPECT_EQ(busy[0]->readUntilClosed(100ms), std::nullopt);

    busy.pop_back();  // one client goes away: there is room again
    int status = 0;
    int refusedMeanwhile = 0;  // until the server has seen the client go
    for (int attempt = 0; attempt < 100 && status != 200; ++attempt) {
        try {
            HttpClient client(host.port());
            status = client.get("/healthz").status;
            EXPECT_TRUE(status == 200 || status == 503) << status;
        } catch (const std::exception&) {
            status = 0;  // refused before the request was read: the connection was reset
        }
        if (status != 200) {
            ++refusedMeanwhile;
            std::this_thread::sleep_for(20ms);
        }
    }
    EXPECT_EQ(status, 200);
    // The rest finish their requests and are answered.
    busy[0]->send("\r\n");
    EXPECT_TRUE(busy[0]->readUntil("ok\n", 5s).starts_with("HTTP/1.1 200"));

    HttpClient client(host.port());
    const std::string metrics = client.get("/metrics").body;
    EXPECT_EQ(metricValue(metrics, "garden_connections_refused_total"), 3 + refusedMeanwhile) << metrics;
}

TEST(HttpFlood, UnfinishedBodiesHoldNoMoreThanTheBudgetAndTheRestGet503) {
    constexpr std::size_t kBody = 4000;
    TestHost host(optionsWith(64, 3 * 4096));  // room for three bodies of the largest size
    const std::string head =
        "POST /login HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
        std::to_string(kBody) + "\r\n\r\n";
    const std::string start = "name=slow&password=";
    std::vector<std::unique_ptr<RawConnection>> senders;
    for (int i = 0; i < 8; ++i) {
        senders.push_back(startedRequest(host, head + start));
    }
    // Each sender's body is either held in the budget or refused: wait until the host has decided
    // for all eight, then until each refused sender has its answer and is closed.
    HttpClient client(host.port());
    std::string metrics;
    long long refusedByHost = -1;
    for (const auto deadline = std::chrono::steady_clock::now() + 5s;;) {
        metrics = client.get("/metrics").body;
        const long long bytes = metricValue(metrics, "garden_request_body_bytes");
        refusedByHost = metricValue(metrics, "garden_request_body_refusals_total");
        if (bytes >= 0 && refusedByHost >= 0 && bytes % kBody == 0 &&
            bytes / static_cast<long long>(kBody) + refusedByHost == 8) {
            break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the host has not decided for every body\n"
                                                              << metrics;
        std::this_thread::sleep_for(1ms);
    }
    std::vector<std::optional<std::string>> replies(senders.size());
    for (const auto deadline = std::chrono::steady_clock::now() + 5s;;) {
        long long closed = 0;
        for (std::size_t i = 0; i < senders.size(); ++i) {
            if (!replies[i]) {
                replies[i] = senders[i]->replyIfClosed();
            }
            closed += replies[i] ? 1 : 0;
        }
        if (closed >= refusedByHost) {
            break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline)
            << closed << " senders closed, the host refused " << refusedByHost;
        std::this_thread::sleep_for(1ms);
    }
    std::vector<std::size_t> held;
    int refused = 0;
    for (std::size_t i = 0; i < senders.size(); ++i) {
        const auto& reply = replies[i];
        if (!reply) {
            held.push_back(i);
            continue;
        }
        EXPECT_TRUE(reply->starts_with("HTTP/1.1 503")) << *reply;
        EXPECT_TRUE(contains(*reply, "Retry-After: 5\r\n")) << *reply;
        EXPECT_TRUE(contains(*reply, "Send the request again")) << *reply;
        ++refused;
    }
    EXPECT_EQ(held.size(), 3u);
    EXPECT_EQ(refused, 5);

    // A request without a body is served meanwhile, and /metrics shows the budget spent.
    EXPECT_EQ(client.get("/healthz").status, 200);
    metrics = client.get("/metrics").body;
    EXPECT_EQ(metricValue(metrics, "garden_request_body_bytes"), static_cast<long long>(3 * kBody))
        << metrics;
    EXPECT_EQ(metricValue(metrics, "garden_request_body_budget_bytes"), 3 * 4096) << metrics;
    EXPECT_EQ(metricValue(metrics, "garden_request_body_refusals_total"), 5) << metrics;

    // A held body that arrives whole is answered, and its share of the budget comes back.
    ASSERT_FALSE(held.empty());
    RawConnection& finisher = *senders[held[0]];
    finisher.send(std::string(kBody - start.size(), 'p'));
    // Closed after the answer, once the budget is given back.
    const std::string answer = finisher.readUntilClosed(5s).value_or("");
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 ")) << answer;
    EXPECT_FALSE(answer.starts_with("HTTP/1.1 503")) << answer.substr(0, 60);
    const HttpReply posted = client.post("/login", "name=slow&password=x");
    EXPECT_NE(posted.status, 503) << posted.body;
    metrics = client.get("/metrics").body;
    EXPECT_EQ(metricValue(metrics, "garden_request_body_bytes"), static_cast<long long>(2 * kBody))
        << metrics;
}

TEST(HttpFlood, TheConnectionCapFitsTheDescriptorLimit) {
    const std::size_t descriptors = web::descriptorLimit();
    ASSERT_GT(descriptors, web::ServerLimits::kReservedDescriptors + 1)
        << "the test runs with too few descriptors";
    const std::size_t room = descriptors - web::ServerLimits::kReservedDescriptors;
    web::ServerLimits limits;
    EXPECT_EQ(web::connectionCap(limits), std::min(room, web::ServerLimits::kDefaultMaxConnections));
    limits.maxConnections = 7;
    EXPECT_EQ(web::connectionCap(limits), 7u);
    limits.maxConnections = room;
    EXPECT_EQ(web::connectionCap(limits), room);

    struct Case {
        std::size_t maxConnections;
        std::size_t bodyBytes;
        std::size_t bodyMemoryBytes;
        std::vector<std::string> said;
    } cases[] = {
        {room + 1, 4096, 1 << 20, {"--max-connections", std::to_string(room + 1), "ulimit -n"}},
        {0, 4096, 4095, {"--max-body-memory", "--max-body", "raise"}},
    };
    for (const Case& c : cases) {
        web::ServerLimits bad;
        bad.maxConnections = c.maxConnections;
        bad.bodyBytes = c.bodyBytes;
        bad.bodyMemoryBytes = c.bodyMemoryBytes;
        try {
            web::connectionCap(bad);
            ADD_FAILURE() << "accepted " << c.said[0];
        } catch (const std::invalid_argument& e) {
            for (const std::string& part : c.said) {
                EXPECT_TRUE(contains(e.what(), part)) << e.what();
            }
        }
    }
}

}  // namespace
}  // namespace garden::testing
