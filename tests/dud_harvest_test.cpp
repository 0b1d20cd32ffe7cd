// Harvest (code 5): a ripe flower goes into the item list w7 and its bed is emptied.

#include "tests/support/garden_action_fixture.h"

namespace garden::testing {
namespace {

const std::string kNotRipe = "<script language=JavaScript>{alert('提示：此花并没有成熟!');}</script>";

using HarvestTest = GardenActionTest;

TEST_P(HarvestTest, ARipeFlowerGoesIntoTheItemList) {
    struct Case {
        std::string bed;
        Value itemsBefore;
        std::string itemsAfter;
    } cases[] = {
        {"100;0;0", Value::null(), "烈焰|1;"},  // a player who never harvested
        {"100;2;0", Value::text(""), "香芸|1;"},
        {"130;2;0", Value::text("香芸|4;"), "香芸|5;"},
        {"100;2;0", Value::text("烈焰|1;"), "烈焰|1;香芸|1;"},
        {"100;4;0", Value::text("Rose|2;逸韵|1;"), "rose|2;逸韵|2;"},
    };
    for (const auto& c : cases) {
        plant("2", {{0, c.bed}, {1, "5;1;0"}});
        db.setItems(kPlayer, c.itemsBefore);
        const auto before = silver();
        auto r = act("5", "0");
        EXPECT_EQ(storedGarden(), garden("2", {{1, "5;1;0"}})) << c.bed;
        EXPECT_EQ(storedItems(), Value::text(c.itemsAfter)) << c.bed;
        EXPECT_EQ(silver(), before - 1000);
        EXPECT_EQ(r.page->body(), expectedDrawing("2", 0, {{1, "5,1,0"}}) + reloadTimer());
    }
}

TEST_P(HarvestTest, TheUpdateCarriesTheGardenAndTheItemList) {
    plant("2", {{24, "100;3;0"}});
    db.setItems(kPlayer, Value::text("o'brien|1;"));  // a quote from another page cannot change the statement
    auto r = act("5", "24");
    EXPECT_EQ(r.store->statements().at(1), "execute update 用户 set 银两=银两-1000,hua='" + garden("2") +
                                               "',w7='o''brien|1;冰雪|1;' where 姓名='园丁'");
    EXPECT_EQ(storedItems(), Value::text("o'brien|1;冰雪|1;"));
}

TEST_P(HarvestTest, AFlowerThatIsNotRipeStaysAndTheRequestStillCosts) {
    plant("2", {{0, "99;1;0"}});
    db.setItems(kPlayer, Value::text("烈焰|1;"));
    auto r = act("5", "0");
    EXPECT_EQ(r.page->body(), kNotRipe + expectedDrawing("2", 0, {{0, "99,1,0"}}) + reloadTimer());
    EXPECT_EQ(storedGarden(), garden("2", {{0, "99;1;0"}}));
    EXPECT_EQ(storedItems(), Value::text("烈焰|1;"));
    EXPECT_EQ(silver(), 9000);
}

TEST_P(HarvestTest, BedNumbersThatNameNoBedHarvestNothingButCost) {
    // -2 and -1 would address the seed count and the tick time, which are no beds.
    for (const char* flowerid : {"25", "-1", "-2"}) {
        plant("2", {{0, "100;1;0"}, {24, "100;1;0"}});
        db.setItems(kPlayer, Value::null());
        const auto before = silver();
        auto r = act("5", flowerid);
        EXPECT_EQ(storedGarden(), garden("2", {{0, "100;1;0"}, {24, "100;1;0"}})) << flowerid;
        EXPECT_EQ(silver(), before - 1000);
        EXPECT_EQ(r.page->body().find("alert"), std::string::npos);
    }
}

TEST_P(HarvestTest, AFlowerTheItemListCannotTakeStaysInItsBed) {
    struct Case {
        std::string bed;
        std::string items;
    } cases[] = {
        {"100;1;0", "烈焰|1;broken;"},    // an entry without "|"
        {"100;1;0", "烈焰|many;"},        // a quantity that is not a number
        {"100;7;0", ""},                  // no such kind
        {"100;1;0", "忧梦|2147483647;"},  // the sum would leave the 32-bit range
    };
    for (const auto& c : cases) {
        plant("2", {{0, c.bed}});
        db.setItems(kPlayer, Value::text(c.items));
        const auto before = silver();
        act("5", "0");
        EXPECT_EQ(storedGarden(), garden("2", {{0, c.bed}})) << c.items;
        EXPECT_EQ(storedItems(), Value::text(c.items)) << c.items;
        EXPECT_EQ(silver(), before - 1000) << c.items;
    }
}

TEST_P(HarvestTest, AFullItemListEndsTheResponseButTheHarvestIsStored) {
    std::string items;
    for (int i = 0; i < 26; ++i) {
        items += "item" + std::to_string(i) + "|1;";
    }
    plant("2", {{0, "100;4;0"}});
    db.setItems(kPlayer, Value::text(items));
    auto r = act("5", "0");
    EXPECT_EQ(
        r.page->body(),
        "<script Language=Javascript>alert('提示：您的此类物品已经超过25种,\\n请不要再操作！！');</script>");
    EXPECT_TRUE(r.page->ended());
    EXPECT_EQ(storedGarden(), garden("2"));
    EXPECT_EQ(storedItems(), Value::text(items + "逸韵|1;"));
    EXPECT_EQ(silver(), 9000);
    // The request went on to its end: the drawing and the timer were written, though not shown.
    EXPECT_NE(r.page->allWrites().find(reloadTimer()), std::string::npos);
}

GARDEN_ON_EACH_ENGINE(HarvestTest);

}  // namespace
}  // namespace garden::testing
