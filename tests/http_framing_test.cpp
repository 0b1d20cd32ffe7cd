// Which page a request reaches: paths whose escapes would change the route.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_host.h"

namespace garden::testing {
namespace {

using namespace std::chrono_literals;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::int64_t silverOf(TestDatabase& db, const std::string& name) {
    return static_cast<std::int64_t>(db.player(name).silver.toNumber());
}

class HttpFraming : public ::testing::Test {
  protected:
    static web::ServeOptions options() {
        web::ServeOptions o;
        o.startingSilver = 50000;
        o.limits.bodyBytes = 4096;
        o.limits.idleTimeout = 2s;
        o.limits.requestTimeout = 2s;
        return o;
    }
    TestHost host{options()};
    unsigned short port() { return host.port(); }
};

TEST_F(HttpFraming, AnEscapedSlashIsNoPathSeparator) {
    const std::string cookie = signUp(port(), "router");
    HttpClient client(port());
    struct Case {
        std::string target;
        int status;
    } cases[] = {
        {"/garden/show.asp", 200},     {"/garden%2fshow.asp", 404},     {"/garden%2Fshow.asp", 404},
        {"/garden%2F", 404},           {"/static%2Fgarden.css", 404},   {"/static/garden.css", 200},
        {"/garden/look.asp%2F", 404},  {"/%2Fgarden/show.asp", 404},    {"/garden/%73how.asp", 200},
        {"/garden%252Fshow.asp", 404}, {"/garden/show.asp%3Fa=b", 404}, {"/garden/show.asp/", 404},
    };
    for (const Case& c : cases) {
        const HttpReply reply = client.get(c.target, cookie);
        EXPECT_EQ(reply.status, c.status) << c.target;
        if (c.status == 404) {
            EXPECT_FALSE(contains(reply.body, "parent.")) << c.target << " reached the game page";
        }
    }
    // Nor does a posted action reach the game through it.
    EXPECT_EQ(client.post("/garden%2Fshow.asp", "actid=8", cookie).status, 404);
    EXPECT_TRUE(host.database().player("router").garden.isNull());
    EXPECT_EQ(silverOf(host.database(), "router"), 50000);
    const HttpReply said = client.get("/garden%2fshow.asp", cookie);
    EXPECT_TRUE(contains(said.body, "/garden%2fshow.asp")) << said.body;
    EXPECT_TRUE(contains(said.body, "escaped slash")) << said.body;
}

}  // namespace
}  // namespace garden::testing
