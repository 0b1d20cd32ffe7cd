// --metrics-listen: the operators' pages on an address of their own. The public address then
// knows nothing of /metrics and /hello; the operators' address serves nothing else, whatever Host
// a monitoring system names.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "tests/support/test_host.h"

namespace garden::testing {
namespace {

int statusOf(unsigned short port, const std::string& target, const std::string& hostField) {
    RawConnection raw(port);
    raw.send("GET " + target + " HTTP/1.1\r\nHost: " + hostField + "\r\nConnection: close\r\n\r\n");
    const auto reply = raw.readUntilClosed(std::chrono::seconds(5));
    if (!reply || reply->size() < 12) {
        return 0;
    }
    return std::stoi(reply->substr(9, 3));
}

TEST(HttpOperatorsPort, EachAddressServesItsOwnPagesOnly) {
    web::ServeOptions o;
    o.metricsListen = "127.0.0.1:0";
    o.publicOrigins = {"https://garden.example"};
    TestHost host(o);
    ASSERT_NE(host.operatorsPort(), 0);
    ASSERT_NE(host.operatorsPort(), host.port());
    struct Case {
        bool operators;  // which address
        std::string target;
        std::string hostField;
        int status;
    } cases[] = {
        {false, "/login", "garden.example", 200},
        {false, "/metrics", "garden.example", 404},
        {false, "/hello", "garden.example", 404},
        {false, "/healthz", "10.0.0.9:8080", 200},  // load balancers still probe the public address
        {true, "/metrics", "10.0.0.5:9180", 200},   // no public name needed here
        {true, "/hello", "monitoring.internal", 200},
        {true, "/healthz", "10.0.0.5:9180", 200},
        {true, "/login", "garden.example", 404},
        {true, "/garden/show.asp", "garden.example", 404},
        {true, "/static/garden.css", "10.0.0.5:9180", 404},
        {true, "/no-such-page", "10.0.0.5:9180", 404},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(statusOf(c.operators ? host.operatorsPort() : host.port(), c.target, c.hostField), c.status)
            << (c.operators ? "operators' address " : "public address ") << c.target;
    }
    HttpClient operators(host.operatorsPort());
    const HttpReply metrics = operators.get("/metrics");
    EXPECT_NE(metrics.body.find("garden_build_info"), std::string::npos);
    // What the public address served is counted on the operators' page.
    EXPECT_NE(metrics.body.find("page=\"login\""), std::string::npos) << metrics.body.substr(0, 400);
}

TEST(HttpOperatorsPort, WithoutItThePublicAddressServesThemAsBefore) {
    TestHost host;
    EXPECT_EQ(host.operatorsPort(), 0);
    EXPECT_EQ(statusOf(host.port(), "/metrics", "127.0.0.1"), 200);
    EXPECT_EQ(statusOf(host.port(), "/hello", "127.0.0.1"), 200);
}

TEST(HttpOperatorsPort, ShutdownClosesBothAddresses) {
    web::ServeOptions o;
    o.metricsListen = "127.0.0.1:0";
    TestHost host(o);
    const unsigned short operatorsPort = host.operatorsPort();
    HttpClient operators(operatorsPort);
    EXPECT_EQ(operators.get("/hello").status, 200);
    // Returns only once the operators' idle keep-alive connection is closed too (the host runs
    // until its last connection has gone).
    host.shutdown();
    EXPECT_THROW(RawConnection late(operatorsPort), std::runtime_error);
}

}  // namespace
}  // namespace garden::testing
