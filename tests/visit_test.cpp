// The garden visit: another player's garden drawn read-only, or the notice that there is none.

#include <gtest/gtest.h>

#include "tests/support/each_engine_fixture.h"
#include "tests/support/expected_output.h"
#include "tests/support/garden_text.h"
#include "tests/support/page_run.h"
#include "tests/support/test_database.h"

namespace garden::testing {
namespace {

constexpr const char* kTime = "2026-12-12 09:00:00";

// shownName goes into the script as given, so callers pass the expected escaped form.
std::string notPlanted(const std::string& shownName) {
    return "<script language=JavaScript>{alert('提示：[" + shownName + "]并没有种花! ');}</script>";
}

class VisitTest : public EachEngineTest {};

// The drawing comes from the owner's row, not the visitor's. The stored beds use ';' between their
// parts, and the drawing lists them with ','.
TEST_P(VisitTest, DrawsTheVisitedGardenWithItsOwnersMemberFlag) {
    db.addPlayer("花匠", 5000, false, 2);
    db.setGarden("花匠", Value::text(gardenText(
                             "3", kTime, {{3, "12;4;2"}, {7, "100;2;0"}, {9, "99;2;3"}, {11, "07;1;0"}})));
    db.addPlayer("访客", 0, true, 0);

    PageRun visit(db.connectionString());
    auto outcome = visit.session("访客").query("toname", "花匠").show();

    ASSERT_TRUE(outcome.status.ok()) << outcome.status.description();
    EXPECT_EQ(visit.page->body(),
              expectedDrawing("3", 1, {{3, "12,4,2"}, {7, "100,2,5"}, {9, "99,2,3"}, {11, "07,1,0"}}));
    EXPECT_FALSE(visit.page->ended());
    // Read-only: one read transaction, one select with cursor and lock 2, 2, committed, nothing executed.
    EXPECT_EQ(visit.store->lines(),
              (std::vector<std::string>{"connect", "begin read",
                                        "select 2,2 select 会员,会员等级,hua from 用户 where 姓名='花匠'",
                                        "commit"}));
}

// "  a b  " finds the player "a b": the outer blanks go, the inner one stays.
TEST_P(VisitTest, TrimsBlanksAroundTheVisitedNameOnly) {
    db.addPlayer("a b", 5000);
    db.setGarden("a b", Value::text(gardenText("1", kTime)));
    PageRun visit(db.connectionString());
    visit.session("v").query("toname", "  a b  ").show();
    EXPECT_EQ(visit.page->body(), expectedDrawing("1", 0, {}));
}

// A null garden, a garden cut to 27 elements, an empty text and an unknown player all give the
// same notice and end the response. The notice shows the trimmed name, as the last case checks.
TEST_P(VisitTest, AGardenThatIsMissingGivesTheNoticeAndEndsTheResponse) {
    db.addPlayer("空地", 5000);  // garden null
    db.addPlayer("短", 5000);
    std::string shortGarden = gardenText("1", kTime);
    shortGarden.erase(shortGarden.size() - 6);  // one bed fewer: 27 elements
    db.setGarden("短", Value::text(shortGarden));
    db.addPlayer("空文", 5000);
    db.setGarden("空文", Value::text(""));

    struct Case {
        std::string toname;
        std::string shown;
    } cases[] = {{"空地", "空地"}, {"短", "短"}, {"空文", "空文"}, {"nobody", "nobody"}, {" 空地 ", "空地"}};
    for (const auto& c : cases) {
        PageRun visit(db.connectionString());
        auto outcome = visit.session("v").query("toname", c.toname).show();
        EXPECT_TRUE(outcome.status.ok()) << c.toname;
        EXPECT_EQ(visit.page->body(), notPlanted(c.shown)) << c.toname;
        EXPECT_TRUE(visit.page->ended()) << c.toname;
    }
}

// With no toname field, the notice names nobody.
TEST_P(VisitTest, AMissingTonameShowsEmptyBrackets) {
    PageRun visit(db.connectionString());
    visit.session("v").show();
    EXPECT_EQ(visit.page->body(), notPlanted(""));
}

// The name lands inside a JavaScript string in a script element. Quotes, backslashes and newlines
// get backslashes, and '<' and '>' become \x3C and \x3E, so '</script>' cannot close the element.
TEST_P(VisitTest, ANameThatWouldChangeTheScriptIsShownAsTyped) {
    struct Case {
        std::string name;
        std::string escaped;
    } cases[] = {
        {"o'neil", "o\\'neil"},
        {"back\\slash", "back\\\\slash"},
        {"two\nlines", "two\\nlines"},
        {"x</script><script>alert(1)</script>",
         "x\\x3C/script\\x3E\\x3Cscript\\x3Ealert(1)\\x3C/script\\x3E"},
        {"quote\"d", "quote\\\"d"},
    };
    for (const auto& c : cases) {
        PageRun visit(db.connectionString());
        visit.session("v").query("toname", c.name).show();
        EXPECT_EQ(visit.page->body(), notPlanted(c.escaped)) << c.name;
    }
}

TEST_P(VisitTest, AVisitorWithoutANameIsRedirectedAndShownNothing) {
    db.addPlayer("花匠", 5000);
    db.setGarden("花匠", Value::text(gardenText("3", kTime)));
    PageRun visit(db.connectionString());
    auto outcome = visit.query("toname", "花匠").show();
    EXPECT_TRUE(outcome.status.ok());
    EXPECT_EQ(visit.page->redirectLocation(), "../error.asp?id=440");
    EXPECT_EQ(visit.page->body(), "");
    // The call went on after the redirect, but nothing it wrote reached the browser.
    EXPECT_NE(visit.page->allWrites(), "");
}

// A name of only blanks still counts as a session, so no redirect happens; with no toname, the
// brackets stay empty.
TEST_P(VisitTest, ASessionNameOfBlanksIsNotEmpty) {
    PageRun visit(db.connectionString());
    visit.session("   ").show();
    EXPECT_FALSE(visit.page->redirectLocation());
    EXPECT_EQ(visit.page->body(), notPlanted(""));
}

// A database that cannot be opened gives an ok outcome and the same notice as a missing garden,
// not a failure.
TEST_P(VisitTest, NoDatabaseCountsAsAMissingGarden) {
    PageRun visit("sqlite:/nonexistent/folder/players.db");
    auto outcome = visit.session("v").query("toname", "x").show();
    EXPECT_TRUE(outcome.status.ok());
    EXPECT_EQ(visit.page->body(), notPlanted("x"));
}

GARDEN_ON_EACH_ENGINE(VisitTest);

}  // namespace
}  // namespace garden::testing
