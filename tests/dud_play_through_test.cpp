// A whole garden life: reclaim, sow, answer every need until the flower is ripe, harvest it; sow
// again, ripen, collect its seeds. Silver falls by 1000 for each statement that charges.

#include "myhua/garden/garden_record.h"
#include "tests/support/garden_action_fixture.h"

namespace garden::testing {
namespace {

class PlayThroughTest : public GardenActionTest {
  protected:
    void SetUp() override {
        // The engine's set-up alone: this play-through makes a player of its own, with more silver.
        EachEngineTest::SetUp();  // NOLINT(bugprone-parent-virtual-call)
        if (passedOver()) {
            return;
        }
        db.addPlayer("玩家", 1'000'000);
        clock = std::make_shared<SetClock>(*parseTickTime("2026-12-12 08:00:00"));
    }

    page_recording::PageOutcome post(const std::string& actid, const std::string& flowerid,
                                     double fraction = 0.0) {
        PageRun r(db.connectionString());
        r.clock = clock;
        r.session("玩家")
            .randomFractions({fraction, fraction})
            .form("actid", actid)
            .form("flowerid", flowerid);
        auto result = r.dud();
        EXPECT_TRUE(result.status.ok());
        if (actid != "8") {  // only reclaiming has something to tell
            EXPECT_EQ(r.page->body().find("alert"), std::string::npos)
                << "actid " << actid << ": " << r.page->body();
        }
        return result;
    }
    Bed bed(int b) { return GardenRecord::parse(db.player("玩家").garden).bed(b); }

    // Answers every need of bed b until its flower is ripe; returns the number of care actions.
    int ripen(int b) {
        int cared = 0;
        while (bed(b).growth() < 100) {
            clock->advance(121);
            const int need = bed(b).need();
            if (need == 0) {
                post("0", "0");  // only the tick: the bed receives its need
            } else {
                post(std::to_string(need), std::to_string(b));
                ++cared;
            }
        }
        return cared;
    }

    std::shared_ptr<SetClock> clock;
};

TEST_P(PlayThroughTest, FromReclaimToHarvestAndSeeds) {
    post("8", "0");  // reclaim: 3 seeds
    clock->advance(1);
    post("7", "6", 0.5);  // sow bed 6: kind 2
    EXPECT_EQ(bed(6).growthText() + ";" + bed(6).kindText(), "1;2");
    EXPECT_EQ(ripen(6), 99);
    EXPECT_EQ(bed(6).growth(), 100);
    post("5", "6");  // harvest
    EXPECT_EQ(db.player("玩家").items, Value::text("香芸|1;"));
    EXPECT_EQ(bed(6).growthText(), "0");

    post("7", "11", 0.9);  // sow bed 11: kind 4
    EXPECT_EQ(ripen(11), 99);
    post("6", "11");  // collect seeds: 3 - 2 sown + 3 collected
    EXPECT_EQ(GardenRecord::parse(db.player("玩家").garden).seedsText(), "4");
    EXPECT_EQ(db.player("玩家").items, Value::text("香芸|1;"));

    // Charging statements: reclaim, 2 sowings, 198 care actions, harvest, 2 for the seeds.
    EXPECT_EQ(db.player("玩家").silver, Value::integer(1'000'000 - 1000 * (1 + 2 + 198 + 1 + 2)));
}

GARDEN_ON_EACH_ENGINE(PlayThroughTest);

}  // namespace
}  // namespace garden::testing
