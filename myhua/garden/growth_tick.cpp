#include "myhua/garden/growth_tick.h"

#include "myhua/frame/failure.h"

namespace garden {

namespace {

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
             "Type mismatch: the tick time '" + std::string(record.tickTimeText()) + "' is not a date");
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
        go.step(StepName("tick 3: bed ", bed), [&] {
            const Bed slot = held(record).bed(bed);
            if (isGrowing(slot.growth()) && slot.need() == kNoNeed) {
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
        const int need = drawBelow(random, kNeedCount) + kFirstNeed;
        // 7. The text with the chosen bed's need and the tick time changed, all else as stored.
        GardenRecord ticked = held(record);
        const Bed bed = ticked.bed(chosen);
        ticked.setBed(chosen, Bed::text(bed.growth(), bed.kindText(), need));
        ticked.setTickTime(formatTickTime(now));
        newText = ticked.text();
    });
    return newText;
}

}  // namespace garden
