// Sowing (code 7): one seed becomes a new flower of a random kind in the chosen bed.

#include "myhua/frame/sql_texts.h"
#include "myhua/garden/action_steps.h"
#include "myhua/garden/alerts.h"

namespace garden {

void sowBed(GardenRequest& r) {
    // 1. The seed count. A count that does not read as a whole number is no seeds.
    Value seeds;
    r.go.step("sow 1: read seeds", [&] { seeds = Value::integer(textWhole32(entryRecord(r).seedsText())); });
    // 2. No seeds: tell the player; nothing is written or charged.
    if (r.go.test("sow 2: seed test", [&] { return seeds.lessThan(1); })) {
        r.go.step("sow 2: no seeds alert", [&] { r.page.write(alerts::noSeeds()); });
    } else {
        std::string garden;
        r.go.step("sow 3-4: new garden", [&] {
            GardenRecord record = entryRecord(r);
            // 3. One seed fewer, the tick time now.
            record.setSeeds(numberText(seeds.toNumber() - 1));
            record.setTickTime(formatTickTime(r.services.currentClock().now()));
            // 4. The chosen bed becomes a seedling of a drawn kind; the others stay as stored.
            if (const std::optional<int> bed = namedBed(r.bedNumber)) {
                record.setBed(*bed, Bed::seedling(drawBelow(r.services.randomSource(), kFlowerKinds)));
            }
            garden = record.text();
        });
        // 5. Store it and take 1000 silver.
        r.go.step("sow 5: update",
                  [&] { executeGardenUpdate(r, garden, sql::updateGarden(garden, r.playerName)); });
    }
    // 6. Read the row again, in both outcomes.
    rereadPlayerRow(r, "sow 6", cursor::kStatic, lock::kOptimistic);
}

}  // namespace garden
