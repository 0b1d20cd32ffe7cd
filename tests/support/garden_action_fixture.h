#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/each_engine_fixture.h"
#include "tests/support/expected_output.h"
#include "tests/support/garden_text.h"
#include "tests/support/page_run.h"
#include "tests/support/test_database.h"

namespace garden::testing {

// One player with a garden whose tick time is a minute old (so no tick interferes), and a way to
// post one action to it; on each engine.
class GardenActionTest : public EachEngineTest {
  protected:
    static constexpr const char* kPlayer = "园丁";
    static constexpr const char* kNow = "2026-12-12 10:00:00";
    static constexpr const char* kRecent = "2026-12-12 09:59:00";

    void SetUp() override {
        EachEngineTest::SetUp();
        if (!passedOver()) {
            db.addPlayer(kPlayer, 10000);
        }
    }

    // The garden text with the given seed text and beds, tick time kRecent.
    static std::string garden(const std::string& seeds, const std::map<int, std::string>& beds = {}) {
        return gardenText(seeds, kRecent, beds);
    }
    void plant(const std::string& seeds, const std::map<int, std::string>& beds = {}) {
        db.setGarden(kPlayer, Value::text(garden(seeds, beds)));
    }
    // Posts actid (and flowerid when given) at kNow.
    PageRun act(const std::string& actid, const std::optional<std::string>& flowerid,
                std::vector<double> fractions = {0.0}) {
        PageRun r(db.connectionString());
        r.session(kPlayer).now(kNow).randomFractions(std::move(fractions)).form("actid", actid);
        if (flowerid) {
            r.form("flowerid", *flowerid);
        }
        outcome = r.dud();
        EXPECT_TRUE(outcome.status.ok()) << outcome.status.description();
        return r;
    }
    std::string storedGarden() { return db.player(kPlayer).garden.toText(); }
    Value storedItems() { return db.player(kPlayer).items; }
    std::int64_t silver() { return static_cast<std::int64_t>(db.player(kPlayer).silver.toNumber()); }

    page_recording::PageOutcome outcome;
};

}  // namespace garden::testing
