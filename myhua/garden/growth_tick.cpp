// The growth tick and the common end of every garden request.

#include "myhua/garden/growth_tick.h"

#include "myhua/frame/sql_texts.h"
#include "myhua/garden/garden_request.h"
#include "myhua/garden/garden_view.h"

namespace garden {

namespace {

constexpr int kGrowingLimit = 100;
constexpr int kCareActions = 4;

const GardenRecord& held(const std::optional<GardenRecord>& record) {
    if (!record) {
        fail(error::kObjectNotSet, "No garden record: the garden text could not be read");
    }
    return *record;
}

// Seconds from the tick time to now; a tick time that is not a date fails.
std::int64_t secondsSinceTick(const GardenRecord& record, const LocalDateTime& now) {
    const auto tickTime = parseTickTime(record.tickTimeText());
    if (!tickTime) {
        fail(error::kTypeMismatch,
             "Type mismatch: the tick time '" + record.tickTimeText() + "' is not a date");
    }
    return now.secondsSinceEpoch() - tickTime->secondsSinceEpoch();
}

}  // namespace

std::optional<std::string> growthTick(Resume& go, const std::optional<GardenRecord>& record,
                                      const LocalDateTime& now, RandomSource& random) {
    // 2. Tick test: due when more than 120 seconds have passed; a tick time that cannot be read
    //    counts as due.
    if (!go.test("tick 2: due test",
                 [&] { return secondsSinceTick(held(record), now) > kTickIntervalSeconds; })) {
        return std::nullopt;
    }
    // 3. The growing beds, in bed order. A bed whose fields are not whole numbers is passed by.
    std::vector<int> candidates;
    for (int bed = 0; bed < kBedCount; ++bed) {
        go.step("tick 3: bed " + std::to_string(bed), [&] {
            const GardenSlot slot = held(record).slot(bed);
            const int growth = slot.growth();
            if (growth != 0 && growth < kGrowingLimit && slot.need() == 0) {
                candidates.push_back(bed);
            }
        });
    }
    // 4. No growing bed: nothing is written and the tick time stays.
    if (candidates.empty()) {
        return std::nullopt;
    }
    std::optional<std::string> newText;
    go.step("tick 5-7: choose and rebuild", [&] {
        // 5. The bed, each candidate equally likely.
        const int chosen =
            candidates[static_cast<std::size_t>(drawBelow(random, static_cast<int>(candidates.size())))];
        // 6. The need, 1 to 4 equally likely.
        const int need = drawBelow(random, kCareActions) + 1;
        // 7. The text with the chosen bed's need and the tick time changed, all else as stored.
        const GardenSlot slot = held(record).slot(chosen);
        newText = held(record).rebuilt(
            {{chosen + 2, bedText(slot.growth(), slot.kindText(), need)}, {1, formatTickTime(now)}});
    });
    return newText;
}

void finishGardenRequest(GardenRequest& r) {
    Resume& go = r.go;
    const LocalDateTime now = r.services.clock->now();
    // 1. The record of the row as last read.
    std::optional<GardenRecord> record;
    go.step("finish 1: parse garden", [&] { record.emplace(GardenRecord::parse(r.row.field("hua"))); });
    // 2.-7. The growth tick.
    const std::optional<std::string> ticked = growthTick(go, record, now, *r.services.random);
    bool tickWritten = false;
    bool reread = false;
    Value drawText;
    if (ticked) {
        // 8. Write it back, without charge.
        go.step("finish 8: tick update", [&] {
            executeGardenUpdate(r, *ticked, sql::updateGardenWithoutCharge(*ticked, r.playerName));
            tickWritten = true;
        });
        // 9. Read the row again, without the item list.
        go.step("finish 9: close record set", [&] { r.row.close(); });
        go.step("finish 9: open record set", [&] {
            r.row.open(sql::selectAfterTick(r.playerName), r.connection, cursor::kDynamic,
                       lock::kPessimistic);
        });
    }
    // 10. Draw the row as it now stands; when the row could not be read again after the tick was
    //     written, draw the text just written.
    go.step("finish 10: read garden", [&] {
        drawText = r.row.field("hua");
        reread = true;
    });
    if (tickWritten && !reread) {
        drawText = Value::text(*ticked);
    }
    go.step("finish 10: draw", [&] { writeGardenView(go, r.page, GardenRecord::parse(drawText), r.row); });
    // 11. Close the record set, then the connection.
    go.step("finish 11: close record set", [&] { r.row.close(); });
    go.step("finish 11: close connection", [&] { r.connection.close(); });
    // 12. The reload timer, last.
    writeReloadTimer(go, r.page);
}

}  // namespace garden
