// Player names in one Unicode form and without invisible characters: the rules themselves, and
// sign-up and login on the host keeping them.
#include <gtest/gtest.h>

#include <string>

#include "accounts/player_names.h"
#include "tests/support/test_host.h"

namespace garden::testing {
namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(PlayerNames, AreKeptInNormalizationFormC) {
    struct Case {
        std::string typed;
        std::string kept;
    } cases[] = {
        {"caf\xC3\xA9", "caf\xC3\xA9"},                // composed é stays
        {"cafe\xCC\x81", "caf\xC3\xA9"},               // e + combining acute becomes é
        {"\xEA\xB0\x80", "\xEA\xB0\x80"},              // 가 stays
        {"\xE1\x84\x80\xE1\x85\xA1", "\xEA\xB0\x80"},  // conjoining jamo become 가
        {"\xE2\x84\xAB", "\xC3\x85"},                  // ANGSTROM SIGN becomes Å
        {"小明", "小明"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(accounts::normalizedName(c.typed), c.kept) << c.typed;
    }
    EXPECT_FALSE(accounts::normalizedName("caf\xE9"));  // Latin-1, not UTF-8
}

TEST(PlayerNames, InvisibleAndDirectionChangingCharactersAreRefused) {
    struct Case {
        std::string name;
        std::string said;  // empty: the name may be used
    } cases[] = {
        {"rose", ""},
        {"two words", ""},
        {"小明", ""},
        {"caf\xC3\xA9", ""},
        {"evil\xE2\x80\xAEgnp", "invisible"},    // NOLINT(misc-misleading-bidirectional): U+202E
                                                 // RIGHT-TO-LEFT OVERRIDE, refused
        {"zero\xE2\x80\x8Bwidth", "invisible"},  // U+200B ZERO WIDTH SPACE
        {"\xEF\xBB\xBFmark", "invisible"},       // U+FEFF BYTE ORDER MARK
        {"join\xE2\x80\x8D"
         "er",
         "invisible"},                         // U+200D ZERO WIDTH JOINER
        {"iso\xE2\x81\xA6late", "invisible"},  // NOLINT(misc-misleading-bidirectional): U+2066 LEFT-TO-RIGHT
                                               // ISOLATE, refused
        {"soft\xC2\xADhyphen", "invisible"},   // U+00AD SOFT HYPHEN
        {"filler\xE3\x85\xA4", "invisible"},   // U+3164 HANGUL FILLER
        {"tag\xF3\xA0\x80\x81", "invisible"},  // U+E0001 LANGUAGE TAG
        {"private\xEE\x80\x80", "invisible"},  // U+E000, private use
        {"no\xC2\xA0"
         "break",
         "ordinary space"},                           // U+00A0
        {"wide\xE3\x80\x80space", "ordinary space"},  // U+3000
        {"line\nbreak", "control characters"},
        {"para\xE2\x80\xA9graph", "control characters"},  // U+2029
        {" padded", "begin or end with a blank"},
        {"", "Choose a name"},
        {std::string(41, 'x'), "at most 40"},
        {std::string(40, 'x'), ""},
    };
    for (const Case& c : cases) {
        const auto problem = accounts::nameProblem(c.name);
        if (c.said.empty()) {
            EXPECT_FALSE(problem) << c.name << ": " << problem.value_or("");
        } else {
            ASSERT_TRUE(problem) << c.name;
            EXPECT_TRUE(contains(*problem, c.said)) << c.name << ": " << *problem;
        }
    }
}

class AccountGuards : public ::testing::Test {
  protected:
    static web::ServeOptions options() {
        web::ServeOptions o;
        o.startingSilver = 50000;
        return o;
    }
    TestHost host{options()};
    unsigned short port() { return host.port(); }
};

TEST_F(AccountGuards, OneNameInTwoNormalizationFormsIsOnePlayer) {
    const std::string password = "a good password";
    signUp(port(), "caf%C3%A9", password);  // é composed
    HttpClient client(port());
    const HttpReply again =
        client.post("/signup", "name=cafe%CC%81&password=another+password", kEnglish);  // e + U+0301
    EXPECT_EQ(again.status, 409) << again.body;
    EXPECT_TRUE(contains(again.body, "exists already")) << again.body;
    EXPECT_TRUE(sessionCookie(again).empty());

    // Logging in with the decomposed form finds the player that signed up composed.
    const HttpReply login = client.post("/login", "name=cafe%CC%81&password=a+good+password");
    ASSERT_EQ(login.status, 303) << login.body;
    const HttpReply garden = client.get("/garden/", sessionCookie(login));
    EXPECT_TRUE(contains(garden.body, "caf\xC3\xA9"));

    // A player signed up decomposed is stored composed.
    signUp(port(), "Jose%CC%81", password);
    EXPECT_EQ(host.database().player("Jos\xC3\xA9").silver.toNumber(), 50000);
}

TEST_F(AccountGuards, SignUpRefusesInvisibleCharacters) {
    HttpClient client(port());
    for (const std::string name : {"evil%E2%80%AEgnp", "zero%E2%80%8Bwidth", "%EF%BB%BFmark"}) {
        const HttpReply reply =
            client.post("/signup", "name=" + name + "&password=a+good+password", kEnglish);
        EXPECT_EQ(reply.status, 400) << name;
        EXPECT_TRUE(contains(reply.body, "invisible characters")) << name << ": " << reply.body;
        EXPECT_TRUE(sessionCookie(reply).empty()) << name;
    }
}

}  // namespace
}  // namespace garden::testing
