// The headers every page carries: a content security policy that keeps the pages out of other
// sites' frames, no sniffing of content types, and referrers only to the garden itself.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_host.h"

namespace garden::testing {
namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class SecurityHeaders : public ::testing::Test {
  protected:
    TestHost host;
    unsigned short port() { return host.port(); }
};

TEST_F(SecurityHeaders, EveryPageCarriesTheSecurityHeaders) {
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

}  // namespace
}  // namespace garden::testing
