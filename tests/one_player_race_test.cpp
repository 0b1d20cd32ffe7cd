// Many requests of one player at the same moment, each on a connection of its own (as from
// several hosts): each action takes effect once, as if the requests had run one after the other,
// and the silver drops by exactly 1000 for each charged update that ran.

#include <functional>
#include <latch>
#include <thread>

#include "tests/support/garden_action_fixture.h"

namespace garden::testing {
namespace {

// Every expected count in the cases is derived from this number. For example, the seed collection
// case expects 2 + 3 * 8 = 26 seeds.
constexpr int kRequests = 8;

// This is one race scenario: the seeds and beds planted first, the action id that all requests
// send, and the check run on the stored state once every request has finished.
struct RaceCase {
    const char* what;
    std::string seeds;
    std::map<int, std::string> beds;
    const char* actid;
    bool ownBed;  // each request names a bed of its own (0, 1, ...) instead of bed 4
    // Checks the stored garden and item list after all requests.
    std::function<void(const std::string& garden, const Value& items)> check;
};

// This reads the number before the first '|' of the stored garden text. If there is no '|', find
// gives npos and substr takes the whole text. stoi throws when the text does not start with a
// number.
int seedCount(const std::string& garden) {
    return std::stoi(garden.substr(0, garden.find('|')));
}

// The bed texts are kept in the order bedsOf yields them. A caller's at(4) is therefore a position
// in that list.
std::vector<std::string> bedTexts(const std::string& garden) {
    std::vector<std::string> beds;
    for (const auto& [bed, text] : bedsOf(garden)) {
        beds.push_back(text);
    }
    return beds;
}

const std::vector<RaceCase>& raceCases() {
    // The list is a function-local static. It is built on the first call and shared by every
    // engine this parameterized test runs on.
    static const std::vector<RaceCase> cases = {
        {"harvests of one ripe bed",
         "2",
         {{4, "100;0;0"}},
         "5",
         false,
         [](const std::string& garden, const Value& items) {
             // Eight harvests of bed 4 may add the flower to the item list only once and leave the
             // bed at "0;0;0".
             EXPECT_EQ(items, Value::text("烈焰|1;")) << "exactly one flower reaches the item list";
             EXPECT_EQ(bedTexts(garden).at(4), "0;0;0");
         }},
        {"seed collections of one ripe bed",
         "2",
         {{4, "100;3;0"}},
         "6",
         false,
         [](const std::string& garden, const Value& items) {
             EXPECT_EQ(seedCount(garden), 2 + 3 * kRequests) << "three seeds per request, once each";
             EXPECT_EQ(bedTexts(garden).at(4), "0;0;0");
             EXPECT_TRUE(items.isNull());
         }},
        {"sowings with one seed into different beds",
         "1",
         {},
         "7",
         true,
         [](const std::string& garden, const Value&) {
             // The garden starts with one seed and request i sows into bed i (0 to 7). Only one
             // sowing may use the seed, so the count ends at 0 with exactly one bed changed from
             // "0;0;0".
             EXPECT_EQ(seedCount(garden), 0);
             int sown = 0;
             for (const auto& bed : bedTexts(garden)) {
                 sown += bed != "0;0;0" ? 1 : 0;
             }
             EXPECT_EQ(sown, 1) << "one seed is sown once: " << garden;
         }},
    };
    return cases;
}

using OnePlayerRaceTest = GardenActionTest;

TEST_P(OnePlayerRaceTest, EachActionTakesEffectOnceAndEveryChargeCounts) {
    for (const auto& c : raceCases()) {
        SCOPED_TRACE(c.what);
        // Silver and w7 are reset before each case. Otherwise charges and items from an earlier
        // case would be counted again.
        db.exec("update 用户 set 银两=100000, w7=null");
        plant(c.seeds, c.beds);
        std::vector<std::unique_ptr<PageRun>> runs;
        for (int i = 0; i < kRequests; ++i) {
            // Each run is built on its own connection string, so each request has a connection of
            // its own, as the header describes.
            runs.push_back(std::make_unique<PageRun>(db.connectionString()));
            runs.back()
                ->session(kPlayer)
                .now(kNow)
                .form("actid", c.actid)
                .form("flowerid", c.ownBed ? std::to_string(i) : std::string("4"));
        }
        // The loop below pairs outcomes[i] with runs[i], so it relies on the outcomes coming back
        // in the order of runs.
        const std::vector<page_recording::PageOutcome> outcomes = dudAllAtOnce(runs);
        int charged = 0;
        for (int i = 0; i < kRequests; ++i) {
            const auto& result = outcomes[static_cast<std::size_t>(i)];
            EXPECT_TRUE(result.status.ok()) << result.status.description();
            for (const auto& skipped : result.skipped) {
                ADD_FAILURE() << "request " << i << " skipped '" << skipped.step
                              << "': " << skipped.failure.description;
            }
            for (const auto& statement : runs[static_cast<std::size_t>(i)]->store->statements()) {
                // Charges are counted from the statements each run recorded. The expected silver
                // is then based on this count, not on kRequests. For example, 3 charged updates
                // give 100000 - 3000 = 97000.
                charged += statement.starts_with("execute update 用户 set 银两=银两-1000") ? 1 : 0;
            }
        }
        // At least one request must have done its work. Otherwise the silver check would pass with
        // nothing run at all.
        EXPECT_GT(charged, 0);
        EXPECT_EQ(silver(), 100000 - 1000 * charged);
        c.check(storedGarden(), storedItems());
    }
}

GARDEN_ON_EACH_ENGINE(OnePlayerRaceTest);

}  // namespace
}  // namespace garden::testing
