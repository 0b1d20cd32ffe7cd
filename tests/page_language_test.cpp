// The language of the host's pages: chosen from the switch's cookie or Accept-Language, and every
// page the server makes itself (error pages included) in the site's layout and in that language.

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_host.h"
#include "web/languages.h"

namespace garden::testing {
namespace {

// This is a plain substring test, used by every assertion about a response body.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The garden_lang cookie decides first. Next, Accept-Language is ranked by quality, and Chinese is
// the default when neither names a known language.
TEST(PageLanguage, TheCookieWinsThenAcceptLanguageByQualityThenChinese) {
    using web::Language;
    struct Case {
        std::string cookie;
        std::string acceptLanguage;
        Language expected;
    };
    // The tags are matched case-insensitively ("EN") and by prefix ("zh-TW" is Chinese). A
    // wildcard or unknown languages fall to the default. The cookie may sit among other cookies,
    // and an unknown cookie value falls through to Accept-Language.
    for (const Case& c : {
             Case{"", "", Language::Chinese}, Case{"", "en-US,en;q=0.9", Language::English},
             Case{"", "zh-CN,zh;q=0.9,en;q=0.8", Language::Chinese}, Case{"", "zh-TW", Language::Chinese},
             Case{"", "fr-FR, de;q=0.9", Language::Chinese},            // none the garden speaks
             Case{"", "fr-FR, en;q=0.5, zh;q=0.4", Language::English},  // the better of the two
             Case{"", "zh;q=0.4, EN;q=0.5", Language::English},         // by quality, not order
             Case{"", "en;q=0, zh;q=0.1", Language::Chinese},           // q=0: not acceptable
             Case{"", "en;q=0.5, zh;q=0.5", Language::English},         // a tie: the first
             Case{"", "en;q=2, zh;q=0.9", Language::Chinese},           // a malformed quality counts 0
             Case{"", "*", Language::Chinese}, Case{"garden_lang=en", "zh-CN", Language::English},
             Case{"garden_session=x; garden_lang=zh-Hans", "en-US", Language::Chinese},
             Case{"garden_lang=klingon", "en-US", Language::English},  // an unknown choice is none
         }) {
        EXPECT_EQ(web::chooseLanguage(c.cookie, c.acceptLanguage), c.expected)
            << "Cookie: " << c.cookie << " / Accept-Language: " << c.acceptLanguage;
    }
}

// Each test starts a fresh TestHost. get opens a new HttpClient per request, so no connection or
// cookie state carries between requests.
class PageLanguageOverHttp : public ::testing::Test {
  protected:
    TestHost host;
    HttpReply get(const std::string& target, const std::map<std::string, std::string>& headers) {
        HttpClient client(host.port());
        return client.send("GET", target, "", headers);
    }
};

// Each page the server makes when it cannot serve one: the site's look and viewport, its language
// in <html lang> and Content-Language, what happened and what to do in that language, the
// server's own detail, and no internal field left in the response.
TEST_F(PageLanguageOverHttp, ErrorPagesShareTheLayoutAndSpeakThePlayersLanguage) {
    struct Case {
        std::string method;
        std::string target;
        std::string body;
        std::map<std::string, std::string> headers;
        int status;
        std::string lang;
        std::string heading;
    };
    // The 70 KiB form body is larger than the host accepts for /login, as the 413 cases expect.
    const std::string big(70 * 1024, 'x');
    // The cases cover 404 for an unknown path, 405 for GET on /logout, and 413 for an oversized
    // POST. Each appears in the default language and in English, and the third case shows the
    // cookie beating Accept-Language.
    for (const Case& c : {
             Case{"GET", "/no-such-page", "", {}, 404, "zh-Hans", "没有这个页面"},
             Case{"GET",
                  "/no-such-page",
                  "",
                  {{"Accept-Language", "en-GB,en;q=0.9"}},
                  404,
                  "en",
                  "There is no such page"},
             Case{"GET",
                  "/no-such-page",
                  "",
                  {{"Accept-Language", "en"}, {"Cookie", "garden_lang=zh-Hans"}},
                  404,
                  "zh-Hans",
                  "没有这个页面"},
             Case{"GET",
                  "/logout",
                  "",
                  {{"Cookie", kEnglish}},
                  405,
                  "en",
                  "This page cannot be used that way"},
             Case{"GET", "/logout", "", {}, 405, "zh-Hans", "不能这样使用这个页面"},
             Case{"POST",
                  "/login",
                  big,
                  {{"Content-Type", "application/x-www-form-urlencoded"}, {"Cookie", kEnglish}},
                  413,
                  "en",
                  "What you sent is too large"},
             Case{"POST",
                  "/login",
                  big,
                  {{"Content-Type", "application/x-www-form-urlencoded"}},
                  413,
                  "zh-Hans",
                  "发送的内容太大"},
         }) {
        HttpClient client(host.port());
        const HttpReply reply = client.send(c.method, c.target, c.body, c.headers);
        const std::string what = c.method + " " + c.target + " in " + c.lang;
        EXPECT_EQ(reply.status, c.status) << what;
        // The chosen language must appear both in the html lang attribute and in the
        // Content-Language header: zh-Hans for Chinese, en for English.
        EXPECT_TRUE(contains(reply.body, "<html lang=\"" + c.lang + "\">")) << what << "\n" << reply.body;
        EXPECT_EQ(reply.header("content-language"), c.lang) << what;
        // The heading is matched with its id and tags, so the text must appear as the page title
        // and not just anywhere in the body.
        EXPECT_TRUE(contains(reply.body, "<h1 id=\"trouble-title\">" + c.heading + "</h1>")) << what << "\n"
                                                                                             << reply.body;
        EXPECT_TRUE(contains(reply.body, "name=\"viewport\" content=\"width=device-width, initial-scale=1\""))
            << what;
        EXPECT_TRUE(contains(reply.body, "href=\"/static/garden.css\"")) << what;
        EXPECT_TRUE(contains(reply.body, "rel=\"icon\"")) << what;
        EXPECT_TRUE(contains(reply.body, "class=\"language-switch\"")) << what;
        // An empty value here means the server's internal detail field did not reach the client.
        EXPECT_EQ(reply.header("x-garden-message-detail"), "") << what;
    }
}

TEST_F(PageLanguageOverHttp, AnUnusableDatabaseGivesTheUnavailablePageInTheLanguageWithItsRequestId) {
    // The database file is made unreadable before any request, so the login cannot reach the store
    // and must answer 503.
    makeUnreadable(host.database().path());
    for (const auto& [headers, lang, heading] :
         {std::tuple{std::map<std::string, std::string>{}, std::string("zh-Hans"),
                     std::string("花园暂时无法使用")},
          std::tuple{std::map<std::string, std::string>{{"Cookie", kEnglish}}, std::string("en"),
                     std::string("The garden is unavailable for the moment")}}) {
        HttpClient client(host.port());
        // The headers from the tuple are const in this loop, so a copy is made inside the lambda
        // before Content-Type is added.
        const HttpReply reply = client.send("POST", "/login", "name=someone&password=a+good+password", [&] {
            auto all = headers;
            all["Content-Type"] = "application/x-www-form-urlencoded";
            return all;
        }());
        EXPECT_EQ(reply.status, 503) << lang;
        // The 503 must tell the client to retry after 5 seconds.
        EXPECT_EQ(reply.header("retry-after"), "5") << lang;
        EXPECT_TRUE(contains(reply.body, "<html lang=\"" + lang + "\">")) << reply.body;
        EXPECT_TRUE(contains(reply.body, heading)) << reply.body;
        // The X-Request-Id header must be present. The same id must also appear in the page's
        // request-id element, so the header and page match.
        const std::string id = reply.header("x-request-id");
        ASSERT_FALSE(id.empty());
        EXPECT_TRUE(contains(reply.body, "class=\"request-id\"")) << reply.body;
        EXPECT_TRUE(contains(reply.body, id)) << reply.body;
    }
}

TEST_F(PageLanguageOverHttp, ThePagesAreInTheChosenLanguageAndAFaviconIsServed) {
    struct Case {
        std::string target;
        std::map<std::string, std::string> headers;
        std::string lang;
        std::string text;
    };
    // The login page is checked in default Chinese and via Accept-Language, and the session-ended
    // page via the cookie and by default. Each must return 200.
    for (const Case& c : {
             Case{"/login",
                  {},
                  "zh-Hans",
                  "<h2 id=\"login-title\"><span aria-hidden=\"true\">🚪</span> 登录</h2>"},
             Case{"/login",
                  {{"Accept-Language", "en-US"}},
                  "en",
                  "<label for=\"login-name\">Player name</label>"},
             Case{"/error.asp?id=440", {{"Cookie", kEnglish}}, "en", "Your session has ended"},
             Case{"/error.asp?id=440", {}, "zh-Hans", "你的登录已经结束"},
         }) {
        const HttpReply reply = get(c.target, c.headers);
        EXPECT_EQ(reply.status, 200) << c.target;
        EXPECT_TRUE(contains(reply.body, "<html lang=\"" + c.lang + "\">")) << c.target << "\n" << reply.body;
        EXPECT_TRUE(contains(reply.body, c.text)) << c.target << "\n" << reply.body;
        // Any "{{" left in a page means a template placeholder went unfilled.
        EXPECT_FALSE(contains(reply.body, "{{")) << c.target << ": a placeholder left unfilled";
    }
    const HttpReply icon = get("/favicon.ico", {});
    EXPECT_EQ(icon.status, 200);
    EXPECT_EQ(icon.header("content-type"), "image/x-icon");
    // The body must have at least 6 bytes, the size of an ICO header, before its first 4 bytes are
    // compared. Those bytes are a zero reserved field followed by type 1, both little-endian.
    ASSERT_GE(icon.body.size(), 6u);
    EXPECT_EQ(icon.body.substr(0, 4), std::string("\0\0\1\0", 4));  // an ICO file's header
}

// A player's name on a page is never read for placeholders: the page is filled in one pass.
TEST_F(PageLanguageOverHttp, ANameThatLooksLikeAPlaceholderIsShownAsTyped) {
    // The name is sent percent-encoded in the sign-up form, so the host receives the literal
    // braces.
    const std::string cookie = signUp(host.port(), "%7B%7B%23site.name%7D%7D");  // {{#site.name}}
    HttpClient client(host.port());
    const HttpReply garden = client.get("/garden/", cookie);
    ASSERT_EQ(garden.status, 200);
    // The braces must appear exactly as typed inside the player element, so the filler never
    // expands text it has inserted.
    EXPECT_TRUE(contains(garden.body, "<strong id=\"player\">{{#site.name}}</strong>")) << garden.body;
}

}  // namespace
}  // namespace garden::testing
