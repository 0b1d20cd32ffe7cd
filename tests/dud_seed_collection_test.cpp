// Seed collection (code 6): a ripe flower becomes three seeds, in two updates of 1000 silver each.

#include "tests/support/garden_action_fixture.h"

namespace garden::testing {
namespace {

using SeedCollectionTest = GardenActionTest;

TEST_P(SeedCollectionTest, EachCaseOfTheChosenBed) {
    struct Case {
        std::string seeds;
        std::map<int, std::string> beds;
        std::string flowerid;
        std::map<int, std::string> after;
        std::string seedsAfter;
        std::string alert;
    } cases[] = {
        {"2", {{4, "100;3;0"}}, "4", {}, "5", ""},
        {"2", {{4, "130;3;0"}}, "4", {}, "5", ""},
        {"2",
         {{4, "57;2;0"}},
         "4",
         {{4, "57;2;0"}},
         "5",
         "<script language=JavaScript>{alert('提示：57;2;0_57此花并没有成熟!');}</script>"},
        {"2",
         {{4, "99;2;0"}},
         "4",
         {{4, "99;2;0"}},
         "5",
         "<script language=JavaScript>{alert('提示：99;2;0_99此花并没有成熟!');}</script>"},
        {"0", {{4, "100;3;0"}}, "25", {{4, "100;3;0"}}, "3", ""},
        {"0", {{4, "100;3;0"}}, "-2", {{4, "100;3;0"}}, "3", ""},  // the seed count is no bed
        {"0", {{0, "100;3;0"}}, "", {}, "3", ""},                  // no bed number: the first bed
    };
    for (const auto& c : cases) {
        db.exec("update 用户 set 银两=10000");
        plant(c.seeds, c.beds);
        db.setItems(kPlayer, Value::text("冰雪|1;"));
        const auto before = silver();
        auto r = act("6", c.flowerid);
        EXPECT_EQ(storedGarden(), garden(c.seedsAfter, c.after)) << c.flowerid;
        EXPECT_EQ(silver(), before - 2000);
        EXPECT_EQ(storedItems(), Value::text("冰雪|1;"));
        EXPECT_EQ(r.page->body().substr(0, c.alert.size()), c.alert);
        EXPECT_EQ(r.page->body().find("alert") != std::string::npos, !c.alert.empty());
    }
}

TEST_P(SeedCollectionTest, TheSecondPhaseWorksOnTheTextReadBack) {
    plant("2", {{4, "100;3;0"}});
    auto r = act("6", "4");
    const std::string select = "select 3,3 select 银两,会员,会员等级,hua,w7 from 用户 where 姓名='园丁'";
    EXPECT_EQ(
        r.store->statements(),
        (std::vector<std::string>{
            select, "execute update 用户 set 银两=银两-1000,hua='" + garden("2") + "' where 姓名='园丁'",
            select, "execute update 用户 set 银两=银两-1000,hua='" + garden("5") + "' where 姓名='园丁'",
            select}));
}

TEST_P(SeedCollectionTest, AFailingFirstUpdateKeepsTheFlowerAndStillAddsTheSeeds) {
    plant("2", {{4, "100;3;0"}});
    PageRun r(db.connectionString());
    r.session(kPlayer).now(kNow).form("actid", "6").form("flowerid", "4");
    r.failingStatements->texts.push_back("update 用户 set 银两=银两-1000,hua='" + garden("2") +
                                         "' where 姓名='园丁'");
    r.dud();
    EXPECT_EQ(storedGarden(), garden("5", {{4, "100;3;0"}}));
    EXPECT_EQ(silver(), 9000);
}

TEST_P(SeedCollectionTest, ThousandSilverIsEnoughToEndBelowZero) {
    db.exec("update 用户 set 银两=1000");
    plant("0", {{0, "100;3;0"}});
    act("6", "0");
    EXPECT_EQ(silver(), -1000);
    EXPECT_EQ(storedGarden(), garden("3"));
}

GARDEN_ON_EACH_ENGINE(SeedCollectionTest);

}  // namespace
}  // namespace garden::testing
