// Care (codes 1 to 4): the care that a bed waits for moves its flower on by one.

#include "myhua/frame/sql_texts.h"
#include "myhua/garden/action_steps.h"
#include "myhua/garden/alerts.h"

namespace garden {

void careForBed(GardenRequest& r) {
    // 1.-2. The new garden text: the chosen bed cared for, every other piece as stored.
    const std::string garden =
        rebuildChosenBed(r, "care 2.1: bed", [&](const std::string& bedText, std::string& newBedText) {
            const Bed bed(bedText);
            const int growth = bed.growth();
            const int need = bed.need();
            if (r.actionCode.equalsNumber(need) && !isRipe(growth)) {
                newBedText = Bed::text(growth + 1, bed.kindText(), kNoNeed);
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
