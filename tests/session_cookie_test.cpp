// The cookie that carries a session's id: how it is set, and how it is read back from a Cookie header.
#include "web/session_cookie.h"

#include <gtest/gtest.h>

#include <string>

namespace garden::web {
namespace {

TEST(CookieValue, ReadsOneCookieOfTheHeader) {
    EXPECT_EQ(cookieValue("garden_session=abc", "garden_session"), "abc");
    EXPECT_EQ(cookieValue("a=1; garden_session=abc ; b=2", "garden_session"), "abc");
    EXPECT_EQ(cookieValue("xgarden_session=abc", "garden_session"), std::nullopt);
    EXPECT_EQ(cookieValue("", "garden_session"), std::nullopt);
    EXPECT_EQ(cookieValue("garden_session", "garden_session"), std::nullopt);
}

TEST(SessionCookie, IsHttpOnlyAndSameSiteLax) {
    const std::string cookie = sessionCookieFor("0123456789abcdef0123456789abcdef");
    EXPECT_EQ(cookie, "garden_session=0123456789abcdef0123456789abcdef; Path=/; HttpOnly; SameSite=Lax");
}

}  // namespace
}  // namespace garden::web
