// Harvest (code 5): a ripe flower leaves its bed for the player's item list.

#include "myhua/frame/failure.h"
#include "myhua/frame/sql_texts.h"
#include "myhua/garden/action_steps.h"
#include "myhua/garden/alerts.h"
#include "myhua/itemlist/item_merge.h"

namespace garden {

namespace {

// The flower's item name; a kind outside the table fails.
Value flowerName(int kind) {
    if (kind < 0 || kind >= kFlowerKinds) {
        fail(error::kSubscriptOutOfRange, "Subscript out of range: no flower kind " + std::to_string(kind));
    }
    return Value::text(std::string(kFlowerNames[static_cast<std::size_t>(kind)]));
}

}  // namespace

void harvestBed(GardenRequest& r) {
    // 1.-2. The new garden text and item list. The bed is emptied only when its flower reached
    //       the item list; a player who never harvested has an empty list.
    Value items = r.itemList;
    const std::string garden =
        rebuildChosenBed(r, "harvest 2: bed", [&](const std::string& bedText, std::string& newBedText) {
            const Bed bed(bedText);
            if (isRipe(bed.growth())) {
                Value list = r.itemList.isNull() ? Value::text("") : r.itemList;
                Value name = flowerName(bed.kind());
                Value quantity = Value::integer(1);
                Value merged;
                mergeItem(r.page, list, name, quantity, merged);
                newBedText = Bed::empty();
                items = merged;
            } else {
                r.page.write(alerts::harvestNotRipe());
            }
        });
    // 3. Store both and take 1000 silver, ripe flower or not.
    r.go.step("harvest 3: update", [&] {
        executeGardenUpdate(r, garden, sql::updateGardenAndItems(garden, items, r.playerName));
    });
    // 4. Read the row again.
    rereadPlayerRow(r, "harvest 4", cursor::kStatic, lock::kOptimistic);
}

}  // namespace garden
