// Sowing (code 7): one seed becomes a seedling of a random kind.

#include "tests/support/garden_action_fixture.h"

namespace garden::testing {
namespace {

const std::string kNoSeeds = "<script language=JavaScript>{alert('提示：没有种子了!');}</script>";

using SowingTest = GardenActionTest;

TEST_P(SowingTest, SowingUsesASeedRenewsTheTickTimeAndReplacesTheBed) {
    struct Case {
        std::string seeds;
        std::optional<std::string> flowerid;
        double fraction;
        std::map<int, std::string> after;
        std::string seedsAfter;
    } cases[] = {
        {"3", "0", 0.0, {{0, "1;0;0"}, {7, "57;2;3"}}, "2"},
        {"1", "24", 0.999, {{7, "57;2;3"}, {24, "1;4;0"}}, "0"},
        {"2", "7", 0.5, {{7, "1;2;0"}}, "1"},  // a flower in the bed is replaced
        {"2", std::nullopt, 0.2, {{0, "1;1;0"}, {7, "57;2;3"}}, "1"},
        {"2", "25", 0.2, {{7, "57;2;3"}}, "1"},  // no bed named: the seed is used all the same
        {"2", "-1", 0.2, {{7, "57;2;3"}}, "1"},
    };
    for (const auto& c : cases) {
        plant(c.seeds, {{7, "57;2;3"}});
        const auto before = silver();
        auto r = act("7", c.flowerid, {c.fraction});
        EXPECT_EQ(storedGarden(), gardenText(c.seedsAfter, kNow, c.after)) << c.seeds << " " << c.fraction;
        EXPECT_EQ(silver(), before - 1000);
        EXPECT_EQ(r.page->body().find("alert"), std::string::npos);
        // The sowing renewed the tick time, so no tick follows: three statements in all.
        EXPECT_EQ(r.store->statements().size(), 3u);
    }
}

TEST_P(SowingTest, WithoutSeedsNothingIsWrittenOrCharged) {
    for (const char* seeds : {"0", "-3", "abc", ""}) {
        plant(seeds, {{7, "57;2;3"}});
        auto r = act("7", "3");
        EXPECT_EQ(r.page->body(),
                  kNoSeeds +
                      expectedDrawing(seeds[0] == 'a' || seeds[0] == 0 ? "0" : seeds, 0, {{7, "57,2,3"}}) +
                      reloadTimer())
            << seeds;
        EXPECT_EQ(storedGarden(), garden(seeds, {{7, "57;2;3"}})) << seeds;
        EXPECT_EQ(silver(), 10000) << seeds;
        EXPECT_EQ(r.store->statements(),
                  (std::vector<std::string>{
                      "select 3,3 select 银两,会员,会员等级,hua,w7 from 用户 where 姓名='园丁'",
                      "select 3,3 select 银两,会员,会员等级,hua,w7 from 用户 where 姓名='园丁'"}))
            << seeds;
    }
}

TEST_P(SowingTest, EveryKindTurnsUpAboutEquallyOften) {
    // The real generator, many draws: each of the five kinds near a fifth of them.
    SeededRandom random;
    int counts[5] = {};
    const int draws = 50000;
    for (int i = 0; i < draws; ++i) {
        const int kind = drawBelow(random, 5);
        ASSERT_GE(kind, 0);
        ASSERT_LT(kind, 5);
        ++counts[kind];
    }
    for (int count : counts) {
        EXPECT_NEAR(count, draws / 5, draws / 50);  // within 10% of the expected 10000
    }
}

GARDEN_ON_EACH_ENGINE(SowingTest);

}  // namespace
}  // namespace garden::testing
