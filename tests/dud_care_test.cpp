// Care (codes 1 to 4): the right care moves a flower on by one; anything else is told and changes nothing.

#include "tests/support/garden_action_fixture.h"

namespace garden::testing {
namespace {

// Builds the alert a refused care writes first: numbers joins the bed's need, the posted code and
// the bed number with underscores, so need 2, code 1 and bed 5 give "2_1_5".
std::string wrongCare(const std::string& numbers) {
    return "<script language=JavaScript>{alert('提示：" + numbers + "操作方法不对哟或花已成熟! ');}</script>";
}

using CareTest = GardenActionTest;

// Care is accepted only when the code equals the bed's need and growth is below 100. Then growth
// rises by one and the need drops to 0, so 12;3;2 with code 2 becomes 13;3;0. A bed at 100 is
// refused, and a bed number of 5.7 still addresses bed 5.
TEST_P(CareTest, EachCaseOfTheChosenBed) {
    struct Case {
        std::string bed5;
        std::string actid;
        std::string flowerid;
        std::string bed5After;
        std::string alert;
    } cases[] = {
        {"12;3;2", "2", "5", "13;3;0", ""},
        {"12;3;2", "1", "5", "12;3;2", wrongCare("2_1_5")},
        {"99;3;2", "2", "5", "100;3;0", ""},
        {"100;3;2", "2", "5", "100;3;2", wrongCare("2_2_5")},
        {"07;3;4", "4", "5", "8;3;0", ""},  // growth rewritten as a whole number, kind copied
        {"12;03;4", "4", "5.7", "13;03;0", ""},
        {"abc;3;2", "2", "5", "abc;3;2", ""},  // a bed that cannot be read stays as it is
    };
    for (const auto& c : cases) {
        plant("2", {{0, "1;1;1"}, {5, c.bed5}});
        const auto before = silver();
        auto r = act(c.actid, c.flowerid);
        EXPECT_EQ(storedGarden(), garden("2", {{0, "1;1;1"}, {5, c.bed5After}})) << c.bed5 << " " << c.actid;
        // The 1000 silver is taken whether or not the care is accepted.
        EXPECT_EQ(silver(), before - 1000) << c.bed5;
        EXPECT_EQ(r.page->body().substr(0, c.alert.size()), c.alert) << c.bed5;
        EXPECT_EQ(r.page->body().find("alert") != std::string::npos, !c.alert.empty()) << c.bed5;
    }
}

// Even a refused care issues the charging update with the garden text unchanged, and the row is
// selected again for the drawing that follows the alert.
TEST_P(CareTest, TheAlertComesBeforeTheDrawingAndTheRowIsReadAgain) {
    plant("2", {{0, "0;0;0"}});
    auto r = act("4", "0");
    EXPECT_EQ(r.page->body(), wrongCare("0_4_0") + expectedDrawing("2", 0) + reloadTimer());
    const std::string sameGarden = garden("2");
    EXPECT_EQ(r.store->statements(),
              (std::vector<std::string>{
                  "select 3,3 select 银两,会员,会员等级,hua,w7 from 用户 where 姓名='园丁'",
                  "execute update 用户 set 银两=银两-1000,hua='" + sameGarden + "' where 姓名='园丁'",
                  "select 3,3 select 银两,会员,会员等级,hua,w7 from 用户 where 姓名='园丁'"}));
}

// Bed 25 lies past the last bed, and -1 and -2 would reach the seed count and the tick time. Each
// request still costs 1000 but shows no alert.
TEST_P(CareTest, BedNumbersThatNameNoBedChargeAndChangeNothing) {
    for (const char* flowerid : {"25", "-1", "-2", "1e20"}) {
        plant("2", {{0, "12;3;2"}});
        const auto before = silver();
        auto r = act("2", flowerid);
        EXPECT_EQ(storedGarden(), garden("2", {{0, "12;3;2"}})) << flowerid;
        EXPECT_EQ(silver(), before - 1000) << flowerid;
        EXPECT_EQ(r.page->body().find("alert"), std::string::npos) << flowerid;
    }
}

TEST_P(CareTest, AMissingOrUnreadableBedNumberCountsAsTheFirstBed) {
    plant("2", {{0, "12;3;2"}});
    act("2", std::nullopt);
    EXPECT_EQ(bedsOf(storedGarden()).at(0), "13;3;0");

    plant("2", {{0, "12;3;2"}});
    // An unreadable bed number also falls back to bed 0, but the alert leaves the bed part empty:
    // "2_1_" for need 2 and code 1.
    auto r = act("1", "abc");
    EXPECT_EQ(bedsOf(storedGarden()).at(0), "12;3;2");
    EXPECT_EQ(r.page->body().substr(0, wrongCare("2_1_").size()), wrongCare("2_1_"));
}

TEST_P(CareTest, AFailingUpdateKeepsTheAlertAndDrawsTheUnchangedRow) {
    plant("2", {{3, "12;3;2"}});
    PageRun r(db.connectionString());
    r.session(kPlayer).now(kNow).form("actid", "1").form("flowerid", "3");
    // Failing the charging update keeps the planted row, so the drawing shows it unchanged and
    // silver stays at 10000.
    r.failingStatements->texts.push_back("update 用户 set 银两=银两-1000,hua='" +
                                         garden("2", {{3, "12;3;2"}}) + "' where 姓名='园丁'");
    r.dud();
    EXPECT_EQ(r.page->body(), wrongCare("2_1_3") + expectedDrawing("2", 0, {{3, "12,3,2"}}) + reloadTimer());
    EXPECT_EQ(silver(), 10000);
}

TEST_P(CareTest, ADueTickWorksOnTheGardenTheCareLeft) {
    db.setGarden(kPlayer, Value::text(gardenText("2", "2026-12-12 09:00:00", {{5, "12;3;2"}})));
    // The care makes bed 5 13;3;0 before the overdue tick runs. The tick then picks bed 5, gives
    // it need 1 and stamps the tick time with kNow.
    act("2", "5", {0.0, 0.0});
    EXPECT_EQ(storedGarden(), gardenText("2", kNow, {{5, "13;3;1"}}));
}

GARDEN_ON_EACH_ENGINE(CareTest);

}  // namespace
}  // namespace garden::testing
