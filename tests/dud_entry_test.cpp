// The garden action's entry: the player and the posted action, the two refusals, the dispatch,
// and reclaiming.

#include <gtest/gtest.h>

#include "tests/support/each_engine_fixture.h"
#include "tests/support/expected_output.h"
#include "tests/support/garden_text.h"
#include "tests/support/page_run.h"
#include "tests/support/test_database.h"

namespace garden::testing {
namespace {

// Every refusal and alert below is compared byte for byte, so the spelling and case inside each
// script tag must stay exactly as written.
const std::string kSilverRefusal =
    "<script language=javascript>{alert('提示：您的银两不够1000两无法操作！');}</script>";
const std::string kFirstUseRefusal =
    "<script language=JavaScript>{alert('提示：您第一次使用，请先开垦! ');}</script>";
// The doubled backslash puts a literal backslash-n into the page, so the newline is left to the
// script's own string.
const std::string kFirstReclaim =
    "<script language=JavaScript>{alert('提示：您是第一次播种，送\\n你3颗种子请开始吧!');}</script>";
const std::string kReclaimAgain =
    "<script language=JavaScript>{alert('提示：重新开垦完成，送\\n你1颗种子,重新来吧!');}</script>";
constexpr const char* kNow = "2026-12-12 10:00:00";
// This time is only 60 seconds before kNow, under the 120 needed for a tick, so no tick rewrites
// the gardens these tests set up.
constexpr const char* kEarlier = "2026-12-12 09:59:00";  // a minute ago: no tick due

// A garden as a reclaim leaves it: the given seed count, tick time kNow and every bed empty.
std::string freshGarden(const std::string& seeds) {
    return gardenText(seeds, kNow);
}

// The exact update a reclaim issues: it charges 1000 and writes the seeds, kNow and 25 empty beds,
// each followed by a bar.
std::string reclaimSql(int seeds, const std::string& name) {
    return "execute update 用户 set 银两=银两-1000,hua='" + std::to_string(seeds) + "|" + kNow +
           "|0;0;0|0;0;0|0;0;0|0;0;0|0;0;0|0;0;0|0;0;0|0;0;0|0;0;0|0;0;0|0;0;0|0;0;0|0;0;0|0;0;0|0;0;0|0;0;0|"
           "0;0;0|0;0;0|0;0;0|0;0;0|0;0;0|0;0;0|0;0;0|0;0;0|0;0;0|' where 姓名='" +
           name + "'";
}

class DudEntryTest : public EachEngineTest {
  protected:
    // Gives a run on the shared database with the player's session and clock kNow; callers add
    // form fields before calling dud.
    PageRun request(const std::string& player) {
        PageRun r(db.connectionString());
        r.session(player).now(kNow);
        return r;
    }
};

// 999 is below the 1000 a request needs. The log proves the write transaction commits after the
// single select, and nothing is written after the alert.
TEST_P(DudEntryTest, TooLittleSilverIsRefusedBeforeAnythingElse) {
    db.addPlayer("穷", 999);
    db.setGarden("穷", Value::text(gardenText("3", kEarlier)));
    auto r = request("穷");
    auto outcome = r.dud();
    EXPECT_TRUE(outcome.status.ok());
    EXPECT_EQ(r.page->body(), kSilverRefusal);
    EXPECT_TRUE(r.page->ended());
    // The store is closed before the alert; nothing runs on it afterwards.
    EXPECT_EQ(r.store->lines(),
              (std::vector<std::string>{
                  "connect", "begin write",
                  "select 3,3 select 银两,会员,会员等级,hua,w7 from 用户 where 姓名='穷'", "commit"}));
    EXPECT_EQ(r.page->allWrites(), kSilverRefusal);
}

// A missing row, a database that cannot be opened and an empty session name all count as too
// little silver. A null silver column passes, and the request only draws.
TEST_P(DudEntryTest, SilverThatCannotBeReadIsRefusedTooButNullSilverPasses) {
    db.addPlayer("有钱", 5000);
    {
        auto r = request("没有这个人");  // no row
        r.dud();
        EXPECT_EQ(r.page->body(), kSilverRefusal);
    }
    {
        PageRun r("sqlite:/nonexistent/players.db");  // no connection
        r.session("有钱").dud();
        EXPECT_EQ(r.page->body(), kSilverRefusal);
    }
    {
        PageRun noName(db.connectionString());
        noName.dud();  // no session name: the empty name matches no row
        EXPECT_EQ(noName.page->body(), kSilverRefusal);
    }
    db.exec("insert into 用户 (姓名, 银两, hua) values ('无银', null, '" + gardenText("3", kEarlier) + "')");
    auto r = request("无银");
    r.dud();
    EXPECT_EQ(r.page->body(), expectedDrawing("3", 0) + reloadTimer());
}

TEST_P(DudEntryTest, WithoutAGardenOnlyReclaimingIsAllowed) {
    std::string damaged = gardenText("3", kEarlier);
    // Cutting the last six characters removes the final "0;0;0|", leaving one bed fewer.
    damaged.erase(damaged.size() - 6);  // 27 elements
    struct Case {
        const char* what;
        Value garden;
    } cases[] = {{"null", Value::null()},
                 {"empty", Value::text("")},
                 {"no bar", Value::text("garden")},
                 {"27 elements", Value::text(damaged)}};
    // Each pair runs on a fresh database so no earlier case leaves a garden behind. Codes 0 and 9
    // are refused here too, not only real actions.
    for (const auto& c : cases) {
        for (const char* code : {"1", "5", "6", "7", "0", "9"}) {
            TestDatabase fresh(GetParam());
            fresh.addPlayer("新", 5000);
            fresh.setGarden("新", c.garden);
            PageRun r(fresh.connectionString());
            r.session("新").now(kNow).form("actid", code).form("flowerid", "0").dud();
            EXPECT_EQ(r.page->body(), kFirstUseRefusal) << c.what << " actid " << code;
            EXPECT_TRUE(r.page->ended());
            EXPECT_EQ(fresh.player("新").silver, Value::integer(5000)) << c.what;
            EXPECT_EQ(fresh.player("新").garden, c.garden) << c.what;
        }
    }
}

// Exactly 1000 silver is enough: the reclaim takes it all, leaving 0, and gives 3 seeds.
TEST_P(DudEntryTest, TheFirstReclaimGivesThreeSeedsAndCostsTheLastThousand) {
    db.addPlayer("新手", 1000);
    auto r = request("新手");
    auto outcome = r.form("actid", "8").dud();
    ASSERT_TRUE(outcome.status.ok());
    EXPECT_EQ(r.page->body(), kFirstReclaim + expectedDrawing("3", 0) + reloadTimer());
    const auto row = db.player("新手");
    EXPECT_EQ(row.silver, Value::integer(0));
    EXPECT_EQ(row.garden, Value::text(freshGarden("3")));
    EXPECT_EQ(
        r.store->statements(),
        (std::vector<std::string>{
            "select 3,3 select 银两,会员,会员等级,hua,w7 from 用户 where 姓名='新手'", reclaimSql(3, "新手"),
            "select 2,2 select 银两,会员,会员等级,hua,w7 from 用户 where 姓名='新手'"}));
}

// An intact garden and one short by a bed are both reclaimed to a single seed. The two charges
// take 5000 down to 3000.
TEST_P(DudEntryTest, ReclaimingAgainEmptiesEveryBedAndLeavesOneSeed) {
    db.addPlayer("老手", 5000, true);
    std::string damaged = gardenText("2", kEarlier, {{0, "57;2;3"}, {4, "100;1;0"}});
    for (const auto& garden : {damaged, damaged.substr(0, damaged.size() - 6)}) {
        db.setGarden("老手", Value::text(garden));
        auto r = request("老手");
        r.form("actid", "8.9").dud();  // rounded down to 8
        EXPECT_EQ(r.page->body(), kReclaimAgain + expectedDrawing("1", 1) + reloadTimer());
        EXPECT_EQ(db.player("老手").garden, Value::text(freshGarden("1")));
        EXPECT_EQ(r.store->statements().at(1), reclaimSql(1, "老手"));
    }
    EXPECT_EQ(db.player("老手").silver, Value::integer(3000));
}

TEST_P(DudEntryTest, AFailingReclaimUpdateStillAlertsAndDrawsTheUnchangedRow) {
    db.addPlayer("坏", 5000);
    db.setGarden("坏", Value::text(gardenText("2", kEarlier, {{1, "5;1;0"}})));
    auto r = request("坏");
    // Dropping the first 8 characters removes "execute ", leaving the statement text the failure
    // list is matched against.
    r.failingStatements->texts.push_back(reclaimSql(1, "坏").substr(8));
    auto outcome = r.form("actid", "8").dud();
    EXPECT_TRUE(outcome.status.ok());
    EXPECT_EQ(r.page->body(), kReclaimAgain + expectedDrawing("2", 0, {{1, "5,1,0"}}) + reloadTimer());
    EXPECT_EQ(db.player("坏").silver, Value::integer(5000));
}

// None of these forms names an action, so each request issues only its first select and the row
// keeps its silver and garden.
TEST_P(DudEntryTest, ActionCodesThatNameNoActionOnlyDraw) {
    db.addPlayer("看", 5000);
    const std::string garden = gardenText("3", kEarlier, {{2, "12;4;2"}});
    db.setGarden("看", Value::text(garden));
    struct Case {
        std::vector<std::pair<std::string, std::string>> form;
        std::vector<std::pair<std::string, std::string>> query;
    } cases[] = {
        {{}, {}},
        {{{"actid", "9"}}, {}},
        {{{"actid", "0"}}, {}},
        {{{"actid", "abc"}}, {}},
        {{{"actid", ""}}, {}},
        {{{"actid", "-0.5"}}, {}},
        {{}, {{"actid", "8"}}},  // only the posted form is read
    };
    for (const auto& c : cases) {
        auto r = request("看");
        for (const auto& [k, v] : c.form) {
            r.form(k, v);
        }
        for (const auto& [k, v] : c.query) {
            r.query(k, v);
        }
        r.dud();
        EXPECT_EQ(r.page->body(), expectedDrawing("3", 0, {{2, "12,4,2"}}) + reloadTimer());
        EXPECT_EQ(r.store->statements().size(), 1u);
    }
    EXPECT_EQ(db.player("看").silver, Value::integer(5000));
    EXPECT_EQ(db.player("看").garden, Value::text(garden));
}

// With default-built services there is no session object, so dud returns status code 91 at once.
TEST_P(DudEntryTest, WithoutASessionObjectDudFailsAtOnce) {
    myhua component(ComponentServices{});
    const Status status = component.dud();
    EXPECT_FALSE(status.ok());
    EXPECT_EQ(status.code(), 91);
}

// The quote in the name must not end the literal: only that row is reclaimed and charged, while
// "x" keeps 5000 silver and a null garden.
TEST_P(DudEntryTest, ANameWithQuotesChangesOnlyItsOwnRow) {
    const std::string tricky = "x'; drop table 用户; --";
    db.addPlayer(tricky, 5000);
    db.addPlayer("x", 5000);
    auto r = request(tricky);
    r.form("actid", "8").dud();
    EXPECT_EQ(db.player(tricky).garden, Value::text(freshGarden("3")));
    EXPECT_EQ(db.player(tricky).silver, Value::integer(4000));
    EXPECT_EQ(db.player("x").silver, Value::integer(5000));
    EXPECT_TRUE(db.player("x").garden.isNull());
}

GARDEN_ON_EACH_ENGINE(DudEntryTest);

}  // namespace
}  // namespace garden::testing
