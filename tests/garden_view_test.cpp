// The drawing of a garden: the parent-frame calls, the view state of each bed, the member flag of
// the row drawn, and the reload timer.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "myhua/garden/garden_view.h"
#include "page_recording/recorded_page.h"
#include "tests/support/garden_text.h"
#include "tests/support/page_run.h"
#include "tests/support/test_database.h"

namespace garden::testing {
namespace {

constexpr const char* kTime = "2026-12-12 09:00:00";

std::string script(const std::string& body) {
    return "<script language=JavaScript>{" + body + "}</script>";
}

std::string bedFragment(int bed, const std::string& arguments) {
    return script("parent.go(" + std::to_string(bed) + "," + arguments + ");");
}

class GardenViewTest : public ::testing::Test {
  protected:
    // The page a visitor sees of the named player's garden.
    std::string drawn(const std::string& owner) {
        PageRun visit(db.connectionString());
        const auto outcome = visit.session("visitor").query("toname", owner).show();
        EXPECT_TRUE(outcome.status.ok()) << outcome.status.description();
        return std::string(visit.page->body());
    }

    TestDatabase db;
};

TEST_F(GardenViewTest, EachBedGoesOutWithItsStoredTextsAndItsViewState) {
    struct Case {
        int bed;
        std::string stored;
        std::string arguments;  // growth, kind, view state
    } cases[] = {
        {0, "0;0;0", "0,0,0"},       // empty
        {1, "12;4;0", "12,4,0"},     // growing
        {3, "12;4;2", "12,4,2"},     // waiting for care 2
        {4, "1;0;4", "1,0,4"},       // waiting for care 4
        {5, "99;2;3", "99,2,3"},     // not yet ripe
        {7, "100;2;0", "100,2,5"},   // ripe
        {8, "150;1;3", "150,1,5"},   // ripe whatever the need says
        {11, "07;03;1", "07,03,1"},  // texts go out as stored
    };
    std::map<int, std::string> beds;
    for (const auto& c : cases) {
        beds[c.bed] = c.stored;
    }
    db.addPlayer("花匠");
    db.setGarden("花匠", Value::text(gardenText("03", kTime, beds)));

    const std::string body = drawn("花匠");

    std::string expected = script("parent.gs(03);") + script("parent.setMember(0);");
    for (int bed = 0; bed < 25; ++bed) {
        std::string arguments = "0,0,0";
        for (const auto& c : cases) {
            if (c.bed == bed) {
                arguments = c.arguments;
            }
        }
        expected += bedFragment(bed, arguments);
    }
    expected += script("parent.gg(0);");
    EXPECT_EQ(body, expected);
}

TEST_F(GardenViewTest, StoredTextsThatAreNoNumbersCannotAddScript) {
    // The bed and seed texts of a row that other software wrote. Growth and kind go out as 0;
    // a growth that cannot be read makes the ripe test fail, which counts as ripe.
    db.addPlayer("p");
    db.setGarden("p", Value::text(gardenText("1);alert(1", kTime,
                                             {{2, "1)</script><script>alert(1)</script>;x;0"},
                                              {6, "5;alert(document.cookie);1"}})));

    const std::string body = drawn("p");

    EXPECT_EQ(body.find("alert"), std::string::npos) << body;
    EXPECT_EQ(body.find("</script><script>alert"), std::string::npos);
    EXPECT_NE(body.find(script("parent.gs(0);")), std::string::npos) << body;
    EXPECT_NE(body.find(bedFragment(2, "0,0,5")), std::string::npos) << body;
    EXPECT_NE(body.find(bedFragment(6, "5,0,1")), std::string::npos) << body;
}

TEST_F(GardenViewTest, ABedThatLacksFieldsIsStillDrawn) {
    // Twenty-five bed calls always go out; a field that is missing is drawn as 0.
    db.addPlayer("p");
    db.setGarden("p", Value::text(gardenText("3", kTime, {{1, "5"}, {2, "1;2"}, {3, ""}})));

    const std::string body = drawn("p");

    EXPECT_NE(body.find(bedFragment(1, "5,0,0")), std::string::npos) << body;
    EXPECT_NE(body.find(bedFragment(2, "1,2,0")), std::string::npos) << body;
    EXPECT_NE(body.find(bedFragment(3, "0,0,5")), std::string::npos)
        << body;  // growth unreadable: ripe test holds
    std::size_t calls = 0;
    for (std::size_t at = body.find("parent.go("); at != std::string::npos;
         at = body.find("parent.go(", at + 1)) {
        ++calls;
    }
    EXPECT_EQ(calls, 25u);
}

TEST_F(GardenViewTest, TheMemberFlagComesFromTheDrawnRowInWhateverShapeItWasStored) {
    // 会员 and 会员等级 as other software may have stored them (SQL literals).
    struct Case {
        const char* member;
        const char* level;
        int flag;
    } cases[] = {
        {"1", "0", 1},    {"0", "1", 1},      {"0", "0", 0},        {"NULL", "NULL", 0},
        {"-1", "0", 1},   {"'True'", "0", 1}, {"'yes'", "NULL", 1}, {"'False'", "2", 1},
        {"NULL", "1", 1}, {"NULL", "0", 0},   {"0", "NULL", 0},     {"1", "NULL", 1},
        {"0", "'2'", 1},  {"0", "0.5", 0},    {"'no'", "'0'", 0},
    };
    const std::string garden = gardenText("3", kTime);
    int row = 0;
    for (const auto& c : cases) {
        const std::string name = "p" + std::to_string(row++);
        db.exec("INSERT INTO 用户 (姓名, 银两, 会员, 会员等级, hua) VALUES ('" + name + "', 5000, " +
                c.member + ", " + c.level + ", '" + garden + "')");
        const std::string body = drawn(name);
        EXPECT_NE(body.find(script("parent.setMember(" + std::to_string(c.flag) + ");")), std::string::npos)
            << "会员 " << c.member << ", 会员等级 " << c.level << ": " << body.substr(0, 140);
    }
}

TEST(GardenViewDrawingNumber, PassesNumbersUnchangedAndAnythingElseAsZero) {
    struct Case {
        const char* stored;
        const char* drawn;
    } cases[] = {
        {"07", "07"}, {"12", "12"}, {"-3", "-3"},  {"2.5", "2.5"},      {"", "0"},
        {"abc", "0"}, {"1)", "0"},  {"0x1F", "0"}, {"1);alert(1", "0"}, {"Infinity", "0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(drawingNumber(c.stored), c.drawn) << c.stored;
    }
}

TEST(GardenViewReloadTimer, SendsTheBrowserToShowAspAfter125Seconds) {
    auto page = std::make_shared<page_recording::RecordedPage>();
    PageContext context;
    context.response = page;
    std::vector<SkippedStep> skipped;
    Resume go(skipped);

    writeReloadTimer(go, context);

    EXPECT_EQ(page->body(),
              "<script Language=JavaScript>setTimeout('this.location.href =\"show.asp\";',125000);</script>");
    EXPECT_TRUE(skipped.empty());
}

TEST(GardenViewReloadTimer, AResponseThatCannotBeWrittenIsSkippedStepByStep) {
    PageContext unbound;
    std::vector<SkippedStep> skipped;
    Resume go(skipped);

    writeReloadTimer(go, unbound);

    ASSERT_EQ(skipped.size(), 3u);
    for (const auto& s : skipped) {
        EXPECT_EQ(s.failure.code, error::kObjectNotSet) << s.step;
    }
}

}  // namespace
}  // namespace garden::testing
