// Reclaiming (code 8): a fresh garden of 25 empty beds, 3 seeds the first time and 1 after that.

#include "myhua/frame/sql_texts.h"
#include "myhua/garden/action_steps.h"
#include "myhua/garden/alerts.h"

namespace garden {

namespace {
constexpr int kFirstSeeds = 3;
constexpr int kSeedsAgain = 1;
}  // namespace

void reclaimGarden(GardenRequest& r) {
    std::string now;
    r.go.step("reclaim: now", [&] { now = formatTickTime(r.services.currentClock().now()); });
    if (r.go.test("reclaim 1: garden test", [&] { return containsBar(r.gardenText); })) {
        // 1. A garden existed: reclaim again with one seed.
        r.go.step("reclaim 1.1: update", [&] {
            r.connection.execute(
                sql::updateGarden(GardenRecord::fresh(kSeedsAgain, now).text(), r.playerName));
        });
        r.go.step("reclaim 1.2: alert", [&] { r.page.write(alerts::reclaimedAgain()); });
    } else {
        // 2. The first reclaim, with three seeds.
        r.go.step("reclaim 2.1: update", [&] {
            r.connection.execute(
                sql::updateGarden(GardenRecord::fresh(kFirstSeeds, now).text(), r.playerName));
        });
        r.go.step("reclaim 2.2: alert", [&] { r.page.write(alerts::reclaimedFirstTime()); });
    }
    // 3. Read the row again, this time with a dynamic cursor and pessimistic locking.
    rereadPlayerRow(r, "reclaim 3", cursor::kDynamic, lock::kPessimistic);
}

}  // namespace garden
