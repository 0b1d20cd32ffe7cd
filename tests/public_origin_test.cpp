// --public-origin: the site's own names. A request for another Host is misdirected (421), and a
// form counts as the site's own only when it comes from one of them, whatever Host it names.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/test_host.h"
#include "web/public_origins.h"

namespace garden::testing {
namespace {

TEST(PublicOrigins, TakesOnlyASchemeHostAndPort) {
    const web::PublicOrigins origins(
        {"https://Garden.Example", "http://10.0.0.5:8080/", "https://garden.example:443"});
    EXPECT_EQ(origins.origins(),
              (std::vector<std::string>{"https://garden.example", "http://10.0.0.5:8080"}));
    for (const std::string bad :
         {"garden.example", "ftp://garden.example", "https://", "https://garden.example/play",
          "https://user@garden.example", "https://garden.example?x=1", "http://a b"}) {
        EXPECT_THROW(web::PublicOrigins({bad}), std::invalid_argument) << bad;
    }
}

TEST(PublicOrigins, RefusesOtherHostsAndFormsFromAnythingButTheSitesNames) {
    web::ServeOptions o;
    o.publicOrigins = {"https://garden.example", "http://localhost:8080"};
    TestHost host(o);
    struct Case {
        std::string method;
        std::string target;
        std::string hostField;
        std::string origin;  // empty: none sent
        int status;
    } cases[] = {
        {"GET", "/login", "garden.example", "", 200},
        {"GET", "/login", "GARDEN.example:443", "", 200},
        {"GET", "/login", "localhost:8080", "", 200},
        {"GET", "/login", "localhost", "", 421},  // another port
        {"GET", "/login", "rebound.attacker.example", "", 421},
        {"GET", "/login", "garden.example.attacker.example", "", 421},
        {"GET", "/hello", "127.0.0.1", "", 421},
        {"GET", "/healthz", "10.1.2.3:8080", "", 200},  // a load balancer's probe
        // A form from a page under a rebound name names that name as its Host and Origin: no longer
        // taken as the site's own.
        {"POST", "/login", "garden.example", "https://garden.example", 401},
        {"POST", "/login", "garden.example", "http://localhost:8080", 401},
        {"POST", "/login", "garden.example", "http://garden.example", 403},  // not over https
        {"POST", "/login", "rebound.attacker.example", "http://rebound.attacker.example", 421},
        {"POST", "/login", "garden.example", "http://rebound.attacker.example", 403},
        {"POST", "/login", "garden.example", "", 401},  // no Origin: no browser page
    };
    for (const Case& c : cases) {
        std::string request = c.method + " " + c.target + " HTTP/1.1\r\nHost: " + c.hostField + "\r\n";
        if (!c.origin.empty()) {
            request += "Origin: " + c.origin + "\r\n";
        }
        if (c.method == "POST") {
            const std::string body = "name=nobody&password=wrong+guess";
            request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        } else {
            request += "Connection: close\r\n\r\n";
        }
        RawConnection raw(host.port());
        raw.send(request);
        const auto reply = raw.readUntilClosed(std::chrono::seconds(5));
        ASSERT_TRUE(reply) << c.method << " " << c.hostField;
        EXPECT_TRUE(reply->starts_with("HTTP/1.1 " + std::to_string(c.status)))
            << c.method << " " << c.target << " Host " << c.hostField << " Origin " << c.origin << "\n"
            << reply->substr(0, 200);
    }
}

TEST(PublicOrigins, WithoutThemTheRequestsHostStandsForTheSite) {
    TestHost host;
    RawConnection raw(host.port());
    raw.send("GET /login HTTP/1.1\r\nHost: anything.example\r\nConnection: close\r\n\r\n");
    const auto reply = raw.readUntilClosed(std::chrono::seconds(5));
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->starts_with("HTTP/1.1 200")) << reply->substr(0, 200);
}

}  // namespace
}  // namespace garden::testing
