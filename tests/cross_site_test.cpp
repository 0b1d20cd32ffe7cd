// Forms posted from other sites are refused, a GET of the garden frame carries no action, and the
// session cookie is Secure when the host is served over HTTPS.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

#include "tests/support/garden_text.h"
#include "tests/support/test_host.h"

namespace garden::testing {
namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Sent as Content-Type on each POST so that the server reads the body as form fields.
const std::string kForm = "application/x-www-form-urlencoded";

class CrossSite : public ::testing::Test {
  protected:
    // Each player signed up on this host starts with 50000 silver, enough to pay for the reclaim
    // action (actid=8) in every case.
    static web::ServeOptions options() {
        web::ServeOptions o;
        o.startingSilver = 50000;
        return o;
    }
    TestHost host{options()};
    unsigned short port() { return host.port(); }
    // The value sent as Host; the origin check compares Origin and Referer against it.
    std::string ownHost() { return "127.0.0.1:" + std::to_string(port()); }
    std::int64_t silverOf(const std::string& name) {
        return static_cast<std::int64_t>(host.database().player(name).silver.toNumber());
    }
};

TEST_F(CrossSite, FormsFromAnotherSiteAreRefusedWith403) {
    signUp(port(), "gardener");
    HttpClient client(port());
    struct Case {
        std::string header;  // Origin or Referer
        std::string value;
        bool allowed;
    } cases[] = {
        {"Origin", "https://elsewhere", false},
        {"Origin", "http://elsewhere.example:" + std::to_string(port()), false},
        {"Origin", "null", false},
        {"Origin", "https://127.0.0.1:" + std::to_string(port()), false},  // not served over HTTPS
        {"Origin", "http://127.0.0.1:" + std::to_string(port() + 1), false},
        {"Referer", "https://elsewhere/attack.html", false},
        {"Referer", "http://127.0.0.1:" + std::to_string(port()) + "@elsewhere/", false},
        {"Origin", "http://127.0.0.1:" + std::to_string(port()), true},
        {"Origin", "HTTP://127.0.0.1:" + std::to_string(port()), true},
        {"Referer", "http://127.0.0.1:" + std::to_string(port()) + "/garden/", true},
    };
    int round = 0;
    // Each case signs up a fresh player, so silver spent in one case cannot hide a refusal in
    // another.
    for (const Case& c : cases) {
        // An action in the garden: reclaiming a new player's garden costs silver.
        const std::string player = "player" + std::to_string(round++);
        const std::map<std::string, std::string> headers{{"Content-Type", kForm},
                                                         {"Cookie", signUp(port(), player)},
                                                         {"Host", ownHost()},
                                                         {c.header, c.value}};
        const std::int64_t silverBefore = silverOf(player);
        // actid=8 reclaims the new player's garden, so an action that was carried out lowers the
        // silver and a refused one leaves it unchanged.
        const HttpReply action = client.send("POST", "/garden/show.asp", "actid=8", headers);
        if (c.allowed) {
            EXPECT_EQ(action.status, 200) << c.header << ": " << c.value << " " << action.header("location");
            EXPECT_LT(silverOf(player), silverBefore) << c.header << ": " << c.value;
        } else {
            EXPECT_EQ(action.status, 403) << c.header << ": " << c.value;
            EXPECT_TRUE(contains(action.body, "not from the garden")) << action.body;
            EXPECT_EQ(silverOf(player), silverBefore) << c.header << ": " << c.value;
        }

        // The same check covers login: with the same Origin or Referer and no cookie, an allowed
        // request gives 303 with a session cookie, and a refused one gives 403 with none.
        auto withoutCookie = headers;
        withoutCookie.erase("Cookie");
        const HttpReply login =
            client.send("POST", "/login", "name=gardener&password=a+good+password", withoutCookie);
        EXPECT_EQ(login.status, c.allowed ? 303 : 403) << c.header << ": " << c.value;
        EXPECT_EQ(sessionCookie(login).empty(), !c.allowed) << c.header << ": " << c.value;

        // Only refused sign-ups are checked, since every case sends the same name intruder.
        const HttpReply signup =
            client.send("POST", "/signup", "name=intruder&password=a+good+password", headers);
        if (!c.allowed) {
            EXPECT_EQ(signup.status, 403) << c.header << ": " << c.value;
            EXPECT_TRUE(sessionCookie(signup).empty());
        }
    }
    // A forged logout leaves the session alone; the player's own ends it.
    const std::string session = sessionCookie(
        client.send("POST", "/login", "name=gardener&password=a+good+password",
                    {{"Content-Type", kForm}, {"Host", ownHost()}, {"Origin", "http://" + ownHost()}}));
    ASSERT_FALSE(session.empty());
    // The logout from another origin gets 403 and the session still opens the garden (200); the
    // player's own logout gets 303, after which the garden redirects with 302.
    const HttpReply forged = client.send(
        "POST", "/logout", "", {{"Cookie", session}, {"Host", ownHost()}, {"Origin", "https://elsewhere"}});
    EXPECT_EQ(forged.status, 403);
    EXPECT_EQ(client.get("/garden/", session).status, 200);
    const HttpReply own = client.send(
        "POST", "/logout", "", {{"Cookie", session}, {"Host", ownHost()}, {"Origin", "http://" + ownHost()}});
    EXPECT_EQ(own.status, 303);
    EXPECT_EQ(client.get("/garden/", session).status, 302);
}

// Both frames run the tick, so the two players are compared by silver, by their beds as bedsOf
// reads them, and by whether they hold items, not by the raw garden text.
TEST_F(CrossSite, AGetOfTheGardenFrameCarriesNoActionOnlyTheTick) {
    // Two players alike; one frame is loaded plainly, the other with an action in its query string.
    const std::string plain = signUp(port(), "plain");
    const std::string queried = signUp(port(), "queried");
    HttpClient client(port());
    EXPECT_EQ(client.get("/garden/show.asp", plain).status, 200);
    // Each query carries an action, with or without a flower; none of them may cost silver or
    // change a bed.
    for (const std::string query : {"?actid=8&flowerid=0", "?actid=7&flowerid=3", "?actid=8"}) {
        const HttpReply reply = client.get("/garden/show.asp" + query, queried);
        EXPECT_EQ(reply.status, 200) << query;
    }
    // A POST with the action in its query string and none in its form does nothing either.
    EXPECT_EQ(client.post("/garden/show.asp?actid=8&flowerid=1", "", queried).status, 200);
    const auto a = host.database().player("plain");
    const auto b = host.database().player("queried");
    EXPECT_EQ(a.silver.toNumber(), 50000);
    EXPECT_EQ(b.silver.toNumber(), 50000);
    EXPECT_EQ(bedsOf(a.garden.isNull() ? "" : a.garden.toText()),
              bedsOf(b.garden.isNull() ? "" : b.garden.toText()));
    EXPECT_EQ(a.items.isNull(), b.items.isNull());
}

// With neither header the POST is carried out: actid=8 on flowerid 0 takes 50000 to 49000.
TEST_F(CrossSite, APostWithNeitherOriginNorRefererIsCarriedOut) {
    // Scripts and command-line clients send neither; a browser always sends Origin with a POST.
    const std::string cookie = signUp(port(), "scripted");
    HttpClient client(port());
    EXPECT_EQ(client.post("/garden/show.asp", "actid=8&flowerid=0", cookie).status, 200);
    EXPECT_EQ(silverOf("scripted"), 49000);
}

// The cookie is Secure when the host is set to HTTPS, or when X-Forwarded-Proto is trusted and its
// first value is https ("https, http" counts; "http" or none does not); an untrusted header is
// ignored.
TEST(SecureCookie, IsSetWhenTheHostIsServedOverHttps) {
    struct Case {
        bool https;
        bool trustForwardedProto;
        std::string forwardedProto;  // empty: none sent
        bool secure;
    } cases[] = {
        {false, false, "", false},
        {false, false, "https", false},  // an untrusted header counts for
                                         // nothing
        {true, false, "", true},
        {false, true, "https", true},
        {false, true, "https, http", true},
        {false, true, "http", false},
        {false, true, "", false},
    };
    for (const Case& c : cases) {
        web::ServeOptions options;
        options.https = c.https;
        options.trustForwardedProto = c.trustForwardedProto;
        TestHost host(options);
        const std::string self = "127.0.0.1:" + std::to_string(host.port());
        std::map<std::string, std::string> headers{{"Content-Type", kForm}, {"Host", self}};
        if (!c.forwardedProto.empty()) {
            headers["X-Forwarded-Proto"] = c.forwardedProto;
        }
        HttpClient client(host.port());
        // The Origin uses the scheme the host believes it is served over, so the sign-up passes
        // the origin check in every case.
        const std::string origin = (c.secure ? "https://" : "http://") + self;
        headers["Origin"] = origin;
        const HttpReply reply = client.send("POST", "/signup", "name=p&password=a+good+password", headers);
        ASSERT_EQ(reply.status, 303) << c.forwardedProto << " " << reply.body;
        EXPECT_EQ(contains(reply.header("set-cookie"), "; Secure"), c.secure)
            << c.https << c.trustForwardedProto << " '" << c.forwardedProto
            << "': " << reply.header("set-cookie");
        // The other scheme's origin is another site.
        headers["Origin"] = (c.secure ? "http://" : "https://") + self;
        // The same request with the other scheme's origin is refused with 403, as a different
        // site.
        EXPECT_EQ(client.send("POST", "/login", "name=p&password=a+good+password", headers).status, 403);
    }
}

}  // namespace
}  // namespace garden::testing
