// The growth tick and the common end of a garden request.

#include <gtest/gtest.h>

#include "myhua/garden/growth_tick.h"
#include "tests/support/each_engine_fixture.h"
#include "tests/support/expected_output.h"
#include "tests/support/garden_text.h"
#include "tests/support/page_run.h"
#include "tests/support/test_database.h"

namespace garden::testing {
namespace {

// Every request in this file runs at this time; the tick times in the cases are measured against
// it.
constexpr const char* kNow = "2026-12-12 10:00:00";

class GrowthTickTest : public EachEngineTest {
  protected:
    // One request without action at kNow on a garden whose tick time is tickTime.
    PageRun requestWith(const std::string& tickTime, const std::map<int, std::string>& beds,
                        std::vector<double> fractions = {0.0}) {
        db.setGarden("园丁", Value::text(gardenText("2", tickTime, beds)));
        PageRun r(db.connectionString());
        r.session("园丁").now(kNow).randomFractions(std::move(fractions));
        r.dud();
        return r;
    }
    std::string storedGarden() { return db.player("园丁").garden.toText(); }

    // The player is added only when this engine is not passed over.
    void SetUp() override {
        EachEngineTest::SetUp();
        if (!passedOver()) {
            db.addPlayer("园丁", 5000);
        }
    }
};

// A due tick gives bed 4 (30;2;0) need 1 and stamps the tick time with kNow. A tick that is not
// due leaves the whole text, old time included, as stored. Unreadable, empty and impossible times
// count as due, while month/day/year and slash forms are read back.
TEST_P(GrowthTickTest, ATickIsDueOnlyAfterMoreThan120Seconds) {
    struct Case {
        const char* tickTime;
        bool due;
    } cases[] = {
        {"2026-12-12 09:58:00", false},   // exactly 120 seconds
        {"2026-12-12 09:57:59", true},    // 121 seconds
        {"2026-12-12 10:05:00", false},   // in the future
        {"2026-12-11 10:00:00", true},    // a day
        {"not a date", true},             // unreadable counts as due
        {"", true},                       // empty counts as due
        {"2026-02-30 10:00:00", true},    // no such day
        {"12/12/2026 9:57:59 AM", true},  // an older form, read back
        {"12/12/2026 9:58:30 AM", false},
        {"2026/12/12 9:59:00", false},
    };
    for (const auto& c : cases) {
        auto r = requestWith(c.tickTime, {{4, "30;2;0"}});
        const auto beds = bedsOf(storedGarden());
        if (c.due) {
            EXPECT_EQ(beds.at(4), "30;2;1") << c.tickTime;
            EXPECT_EQ(storedGarden(), gardenText("2", kNow, {{4, "30;2;1"}})) << c.tickTime;
        } else {
            EXPECT_EQ(storedGarden(), gardenText("2", c.tickTime, {{4, "30;2;0"}})) << c.tickTime;
        }
        EXPECT_EQ(db.player("园丁").silver, Value::integer(5000)) << "the tick charges nothing";
    }
}

// Only bed 3 is a candidate: bed 0 is ripe and bed 7 waits on need 2. Fraction 0.99 gives it need
// 4 and its growth is rewritten as 12. The tick update writes only hua, and the second select
// omits w7.
TEST_P(GrowthTickTest, TheTickWritesTheTextAndRereadsWithoutTheItemList) {
    auto r = requestWith("2026-12-12 09:00:00", {{0, "100;1;0"}, {3, "012;4;0"}, {7, "5;3;2"}}, {0.0, 0.99});
    const std::string expected = gardenText("2", kNow, {{0, "100;1;0"}, {3, "12;4;4"}, {7, "5;3;2"}});
    EXPECT_EQ(
        r.store->statements(),
        (std::vector<std::string>{"select 3,3 select 银两,会员,会员等级,hua,w7 from 用户 where 姓名='园丁'",
                                  "execute update 用户 set hua='" + expected + "' where 姓名='园丁'",
                                  "select 2,2 select 银两,会员,会员等级,hua from 用户 where 姓名='园丁'"}));
    EXPECT_EQ(r.page->body(),
              expectedDrawing("2", 0, {{0, "100,1,5"}, {3, "12,4,4"}, {7, "5,3,2"}}) + reloadTimer());
    EXPECT_EQ(r.store->lines().back(), "commit");
}

TEST_P(GrowthTickTest, OnlyGrowingBedsAreCandidatesEachEquallyLikely) {
    // Candidates here: beds 2 (growth 1), 9 (growth 99) and 20; bed 5 waits, bed 6 is ripe, bed 8 empty.
    const std::map<int, std::string> beds = {
        {2, "1;0;0"}, {5, "40;1;3"}, {6, "100;2;0"}, {9, "99;3;0"}, {20, "7;4;0"}};
    struct Case {
        double fraction;
        int chosen;
    } cases[] = {{0.0, 2}, {0.33, 2}, {0.34, 9}, {0.66, 9}, {0.67, 20}, {0.999999, 20}};
    for (const auto& c : cases) {
        requestWith("2026-12-12 09:00:00", beds, {c.fraction, 0.5});
        auto after = bedsOf(storedGarden());
        for (const auto& [bed, text] : beds) {
            if (bed == c.chosen) {
                EXPECT_EQ(after.at(bed), text.substr(0, text.size() - 1) + "3") << c.fraction;
            } else {
                EXPECT_EQ(after.at(bed), text) << c.fraction << " bed " << bed;
            }
        }
    }
}

// The need fits floor(4 × fraction) + 1, so 0.2499 gives 1, 0.25 gives 2 and 0.9999999 gives 4.
TEST_P(GrowthTickTest, TheNeedIsDrawnFromOneToFour) {
    struct Case {
        double fraction;
        char need;
    } cases[] = {{0.0, '1'}, {0.2499, '1'}, {0.25, '2'}, {0.5, '3'}, {0.75, '4'}, {0.9999999, '4'}};
    for (const auto& c : cases) {
        requestWith("2026-12-12 09:00:00", {{11, "50;0;0"}}, {0.0, c.fraction});
        EXPECT_EQ(bedsOf(storedGarden()).at(11), std::string("50;0;") + c.need) << c.fraction;
    }
}

// Ripe, waiting and unreadable beds leave no candidate, so nothing is updated and the old tick
// time stays.
TEST_P(GrowthTickTest, WithoutAGrowingBedNothingIsWrittenAndTheTimeStays) {
    const std::map<int, std::string> beds = {{0, "100;1;0"}, {1, "30;2;4"}, {2, "abc;1;0"}};
    auto r = requestWith("2026-12-12 09:00:00", beds);
    EXPECT_EQ(storedGarden(), gardenText("2", "2026-12-12 09:00:00", beds));
    EXPECT_EQ(r.store->statements().size(), 1u);
}

TEST_P(GrowthTickTest, AFailingTickUpdateDrawsTheStoredRow) {
    db.setGarden("园丁", Value::text(gardenText("2", "2026-12-12 09:00:00", {{4, "30;2;0"}})));
    PageRun r(db.connectionString());
    r.session("园丁").now(kNow);
    // Failing the tick update leaves the stored row, and the drawing shows bed 4 still at need 0.
    r.failingStatements->texts.push_back("update 用户 set hua='" + gardenText("2", kNow, {{4, "30;2;1"}}) +
                                         "' where 姓名='园丁'");
    r.dud();
    EXPECT_EQ(r.page->body(), expectedDrawing("2", 0, {{4, "30,2,0"}}) + reloadTimer());
    EXPECT_EQ(storedGarden(), gardenText("2", "2026-12-12 09:00:00", {{4, "30;2;0"}}));
}

// When the server's clock jumps back, a stored tick time lies in the future. The garden keeps the
// rule as it stands: no tick until more than 120 seconds have passed since that time, however far
// off it is. Whatever writes the tick time mends it: a sowing (or a reclaim) sets it to now, and
// ticks resume 121 seconds later.
TEST_P(GrowthTickTest, ATickTimeInTheFutureWaitsUntilSowingSetsItToNow) {
    const std::string future = "2027-06-01 00:00:00";
    auto first = requestWith(future, {{4, "30;2;0"}});
    EXPECT_EQ(storedGarden(), gardenText("2", future, {{4, "30;2;0"}}));
    EXPECT_EQ(first.page->body(), expectedDrawing("2", 0, {{4, "30,2,0"}}) + reloadTimer());

    PageRun sow(db.connectionString());
    // Sowing bed 0 spends one of the two seeds and sets the tick time to kNow.
    sow.session("园丁").now(kNow).form("actid", "7").form("flowerid", "0").dud();
    EXPECT_EQ(storedGarden(), gardenText("1", kNow, {{0, "1;0;0"}, {4, "30;2;0"}}));

    PageRun later(db.connectionString());
    // 121 seconds after the sowing, two beds grow: 0.99 picks the second, bed 4, and fraction 0.0
    // gives it need 1.
    later.session("园丁").now("2026-12-12 10:02:01").randomFractions({0.99, 0.0}).dud();
    EXPECT_EQ(storedGarden(), gardenText("1", "2026-12-12 10:02:01", {{0, "1;0;0"}, {4, "30;2;1"}}));
}

// The first request stamps kNow, so the second, only 30 seconds later, is not due. Only bed 4, the
// first candidate, gets a need.
TEST_P(GrowthTickTest, TwoRequestsThirtySecondsApartTickOnce) {
    requestWith("2026-12-12 09:00:00", {{4, "30;2;0"}, {5, "31;2;0"}});
    PageRun later(db.connectionString());
    later.session("园丁").now("2026-12-12 10:00:30").dud();
    EXPECT_EQ(storedGarden(), gardenText("2", kNow, {{4, "30;2;1"}, {5, "31;2;0"}}));
}

// Without a readable record growthTick returns false and never draws from the random source.
TEST(GrowthTickUnitTest, ARecordThatCouldNotBeReadGivesNoTick) {
    std::vector<SkippedStep> skipped;
    Resume go(skipped);
    ScriptedRandom random({0.0});
    EXPECT_FALSE(growthTick(go, std::nullopt, *parseTickTime(kNow), random));
    EXPECT_EQ(random.draws, 0);
}

GARDEN_ON_EACH_ENGINE(GrowthTickTest);

}  // namespace
}  // namespace garden::testing
