// Sowing: one seed becomes a new flower of a random kind in the chosen bed.

#include "myhua/frame/sql_texts.h"
#include "myhua/garden/alerts.h"
#include "myhua/garden/garden_record.h"
#include "myhua/garden/garden_request.h"

namespace garden {

namespace {
constexpr int kFlowerKinds = 5;
}

void sowBed(GardenRequest& r) {
    // 1. The seed count. A count that does not read as a whole number is no seeds.
    Value seeds;
    r.go.step("sow 1: read seeds", [&] { seeds = Value::integer(Value::text(r.pieces.at(0)).toWhole32()); });
    // 2. No seeds: tell the player; nothing is written or charged.
    if (r.go.test("sow 2: seed test", [&] { return seeds.lessThan(1); })) {
        r.go.step("sow 2: no seeds alert", [&] { r.page.write(alerts::noSeeds()); });
    } else {
        std::string garden;
        r.go.step("sow 3-4: new garden", [&] {
            // 3. One seed fewer, the tick time now.
            std::string text =
                numberText(seeds.toNumber() - 1) + "|" + formatTickTime(r.services.clock->now()) + "|";
            // 4. The chosen bed becomes a seedling of a drawn kind; the others stay as stored.
            for (int i = 2; i < kPieceCount; ++i) {
                if (r.isChosenBed(i - 2)) {
                    text += "1;" + std::to_string(drawBelow(*r.services.random, kFlowerKinds)) + ";0|";
                } else {
                    text += r.pieces.at(static_cast<std::size_t>(i)) + "|";
                }
            }
            garden = std::move(text);
        });
        // 5. Store it and take 1000 silver.
        r.go.step("sow 5: update",
                  [&] { executeGardenUpdate(r, garden, sql::updateGarden(garden, r.playerName)); });
    }
    // 6. Read the row again, in both outcomes.
    rereadPlayerRow(r, "sow 6", cursor::kStatic, lock::kOptimistic);
}

}  // namespace garden
