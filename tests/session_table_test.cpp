#include "web/session_table.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace garden::web {
namespace {

TEST(SessionTable, FindsWhatItCreatedAndNothingElse) {
    SessionTable sessions(std::chrono::minutes(20));
    const std::string id = sessions.create({{"dova_name", "小明"}});
    EXPECT_EQ(id.size(), 32u);
    auto found = sessions.find(id);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->at("dova_name"), "小明");

    std::string forged = id;
    forged[0] = forged[0] == 'a' ? 'b' : 'a';
    for (const std::string& other : {forged, std::string(32, '0'), id.substr(0, 31), id + "0", std::string(),
                                     std::string("../../etc/passwd"), std::string(32, 'G')}) {
        EXPECT_FALSE(sessions.find(other)) << other;
    }
    sessions.remove(id);
    EXPECT_FALSE(sessions.find(id));
}

TEST(SessionTable, IdsAreNotRepeated) {
    SessionTable sessions(std::chrono::minutes(20));
    std::set<std::string> ids;
    for (int i = 0; i < 1000; ++i) {
        ids.insert(sessions.create({}));
    }
    EXPECT_EQ(ids.size(), 1000u);
}

TEST(SessionTable, AnIdleSessionExpires) {
    SessionTable sessions(std::chrono::seconds(0));
    const std::string id = sessions.create({{"dova_name", "x"}});
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(sessions.find(id));
}

TEST(CookieValue, ReadsOneCookieOfTheHeader) {
    EXPECT_EQ(cookieValue("garden_session=abc", "garden_session"), "abc");
    EXPECT_EQ(cookieValue("a=1; garden_session=abc ; b=2", "garden_session"), "abc");
    EXPECT_EQ(cookieValue("xgarden_session=abc", "garden_session"), std::nullopt);
    EXPECT_EQ(cookieValue("", "garden_session"), std::nullopt);
    EXPECT_EQ(cookieValue("garden_session", "garden_session"), std::nullopt);
}

TEST(SessionCookie, IsHttpOnlyAndSameSiteLax) {
    const std::string cookie = SessionTable::cookieFor("0123456789abcdef0123456789abcdef");
    EXPECT_EQ(cookie, "garden_session=0123456789abcdef0123456789abcdef; Path=/; HttpOnly; SameSite=Lax");
}

}  // namespace
}  // namespace garden::web
