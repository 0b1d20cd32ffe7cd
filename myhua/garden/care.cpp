// Care (codes 1 to 4): the care that a bed waits for moves its flower on by one.

#include "myhua/frame/sql_texts.h"
#include "myhua/garden/alerts.h"
#include "myhua/garden/garden_record.h"
#include "myhua/garden/garden_request.h"

namespace garden {

namespace {
constexpr int kRipeGrowth = 100;
}

void careForBed(GardenRequest& r) {
    // 1.-2. The new garden text: the chosen bed cared for, every other piece as stored.
    const std::string garden =
        rebuildChosenBed(r, "care 2.1: bed", [&](const std::string& piece, std::string& newPiece) {
            const GardenSlot slot(piece);
            const int growth = slot.growth();
            const int need = slot.need();
            if (r.actionCode.equalsNumber(need) && growth < kRipeGrowth) {
                newPiece = bedText(growth + 1, slot.kindText(), 0);
            } else {
                r.page.write(alerts::wrongCare(Value::integer(need), r.actionCode, r.bedNumber));
            }
        });
    // 3. Store it and take 1000 silver, whatever happened to the bed.
    r.go.step("care 3: update",
              [&] { executeGardenUpdate(r, garden, sql::updateGarden(garden, r.playerName)); });
    // 4. Read the row again.
    rereadPlayerRow(r, "care 4", cursor::kStatic, lock::kOptimistic);
}

}  // namespace garden
