// Harvest (code 5): a ripe flower leaves its bed for the player's item list.

#include "myhua/frame/sql_texts.h"
#include "myhua/garden/alerts.h"
#include "myhua/garden/garden_record.h"
#include "myhua/garden/garden_request.h"

namespace garden {

namespace {

constexpr int kRipeGrowth = 100;

// The flower's item name; a kind outside the five fails.
Value flowerName(int kind) {
    if (kind < 0 || kind >= static_cast<int>(std::size(kFlowerNames))) {
        fail(error::kSubscriptOutOfRange, "Subscript out of range: no flower kind " + std::to_string(kind));
    }
    return Value::text(std::string(kFlowerNames[kind]));
}

}  // namespace

void harvestBed(GardenRequest& r) {
    // 1.-2. The new garden text and item list. The bed is emptied only when its flower reached
    //       the item list; a player who never harvested has an empty list.
    Value items = r.itemList;
    const std::string garden =
        rebuildChosenBed(r, "harvest 2: bed", [&](const std::string& piece, std::string& newPiece) {
            const GardenSlot slot(piece);
            if (slot.growth() >= kRipeGrowth) {
                Value list = r.itemList.isNull() ? Value::text("") : r.itemList;
                Value name = flowerName(slot.kind());
                Value quantity = Value::integer(1);
                Value merged;
                const Status added = r.component.add(list, name, quantity, merged);
                if (!added.ok()) {
                    fail(added.code(), added.description());
                }
                newPiece = "0;0;0";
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
