// A whole dud against a real SQLite file: a random stored garden, item list, silver and member
// state, a random form, clock and random draws. After every run:
//   - the stored garden is well formed, or exactly what was stored before;
//   - the player's silver dropped by 1000 for each charged update that was committed (counted by a
//     wrapper around the real engine), and by nothing else;
//   - the other player's row is byte for byte what it was.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/support/scratch_store.h"
#include "myhua/frame/clock.h"
#include "myhua/frame/date_time.h"
#include "myhua/garden/garden_record.h"
#include "page_recording/page_request.h"
#include "page_recording/recorded_page.h"

using namespace garden;

namespace {

// The neighbour's row is the control: its bytes are compared before and after each run.
const std::string kPlayer = "园丁";
const std::string kNeighbour = "邻居";
// The last name is not one of the others and tests an unlisted flower.
const char* const kFlowerNames[] = {"烈焰", "忧梦", "香芸", "冰雪", "逸韵", "other"};

// One scratch database serves every run; each run deletes all rows and rebuilds them.
fuzzing::ScratchDatabase& database() {
    static fuzzing::ScratchDatabase db;
    return db;
}

std::string bedText(FuzzedDataProvider& in) {
    // One bed in sixteen is random bytes; the rest use growths around the edges of 100, plus -1,
    // with two further fields from -1 to 5.
    if (in.ConsumeIntegralInRange(0, 15) == 0) {
        return in.ConsumeRandomLengthString(12);
    }
    static const int growths[] = {0, 1, 2, 50, 98, 99, 100, 101, 130, -1};
    const int growth = growths[in.ConsumeIntegralInRange(0, 9)];
    if (growth == 0) {
        return "0;0;0";
    }
    return std::to_string(growth) + ";" + std::to_string(in.ConsumeIntegralInRange(-1, 5)) + ";" +
           std::to_string(in.ConsumeIntegralInRange(-1, 5));
}

// A garden text: mostly well formed with beds of every state, sometimes anything at all.
Value gardenText(FuzzedDataProvider& in, const LocalDateTime& now) {
    // One garden in ten is null (nothing is stored, so the column keeps its default), one in ten
    // is arbitrary text of up to 600 characters, and the rest are built.
    switch (in.ConsumeIntegralInRange(0, 9)) {
        case 0:
            return Value::null();
        case 1:
            return Value::text(in.ConsumeRandomLengthString(600));
        default:
            break;
    }
    std::string text;
    text += in.ConsumeIntegralInRange(0, 9) == 0 ? in.ConsumeRandomLengthString(6)
                                                 : std::to_string(in.ConsumeIntegralInRange(-1, 6));
    text += '|';
    if (in.ConsumeIntegralInRange(0, 9) == 0) {
        text += in.ConsumeRandomLengthString(24);
    } else {
        // The tick time lies between 3000 seconds before now and 300 seconds after, so some
        // gardens are dated in the future.
        const auto seconds = now.secondsSinceEpoch() - in.ConsumeIntegralInRange<std::int64_t>(-300, 3000);
        text += formatTickTime(LocalDateTime::fromSecondsSinceEpoch(seconds));
    }
    text += '|';
    for (int bed = 0; bed < kBedCount; ++bed) {
        text += bedText(in) + "|";
    }
    if (in.ConsumeIntegralInRange(0, 19) == 0) {
        text += in.ConsumeRandomLengthString(8);  // a tail after the last "|"
    }
    return Value::text(text);
}

Value itemList(FuzzedDataProvider& in) {
    // Null, arbitrary text and empty text each come once in six; a built list the other half of
    // the time.
    switch (in.ConsumeIntegralInRange(0, 5)) {
        case 0:
            return Value::null();
        case 1:
            return Value::text(in.ConsumeRandomLengthString(64));
        case 2:
            return Value::text("");
        default:
            break;
    }
    std::string list;
    const int entries = in.ConsumeIntegralInRange(0, 30);
    for (int i = 0; i < entries; ++i) {
        // From the seventh entry on a name gets its index appended, so the same flower can appear
        // under many names; counts run from -2 up to the 32-bit maximum.
        list += std::string(kFlowerNames[in.ConsumeIntegralInRange(0, 5)]) +
                (i > 5 ? std::to_string(i) : "") + "|" +
                std::to_string(in.ConsumeIntegralInRange(-2, 2147483647)) + ";";
    }
    return Value::text(list);
}

std::string formValue(FuzzedDataProvider& in, int low, int high) {
    // One value in eight is random text rather than a number in the range.
    return in.ConsumeIntegralInRange(0, 7) == 0 ? in.ConsumeRandomLengthString(8)
                                                : std::to_string(in.ConsumeIntegralInRange(low, high));
}

std::int64_t silverOf(const store::PlayerRow& row) {
    const auto silver = row.silver.exactWhole64();
    if (!silver) {
        fuzzing::broken("the player's silver is no whole number: " + row.silver.toText());
    }
    return *silver;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    auto& db = database();
    auto& admin = db.admin();
    // The clock is a fixed base time plus up to 400 days.
    const LocalDateTime now =
        LocalDateTime::fromSecondsSinceEpoch(LocalDateTime{2026, 12, 12, 10, 0, 0}.secondsSinceEpoch() +
                                             in.ConsumeIntegralInRange(0, 86400 * 400));

    db.exec("DELETE FROM 用户");
    admin.addPlayer({kNeighbour, 777777, true, 3});
    admin.setGarden(kNeighbour, Value::text(GardenRecord::fresh(2, "2026-12-12 09:00:00").text()));
    admin.setItems(kNeighbour, Value::text("冰雪|1;"));
    admin.addPlayer({kPlayer, in.ConsumeIntegralInRange<std::int64_t>(-3000, 20000000), in.ConsumeBool(),
                     in.ConsumeIntegralInRange<std::int64_t>(0, 5)});
    const Value storedGarden = gardenText(in, now);
    // A null garden or item list leaves the column as addPlayer made it.
    if (!storedGarden.isNull()) {
        admin.setGarden(kPlayer, storedGarden);
    }
    const Value storedItems = itemList(in);
    if (!storedItems.isNull()) {
        admin.setItems(kPlayer, storedItems);
    }
    const auto before = admin.readPlayer(kPlayer);
    const std::string neighbourBefore = db.rawRow(kNeighbour);

    auto page = std::make_shared<page_recording::RecordedPage>();
    page->setApplicationValue("dova_usermdb", Value::text(db.connectionString()));
    // One run in sixteen names a random session user, who usually has no row.
    const bool known = in.ConsumeIntegralInRange(0, 15) != 0;
    page->setSessionValue("dova_name", Value::text(known ? kPlayer : in.ConsumeRandomLengthString(8)));
    // Each of these form fields is missing in one run out of ten.
    if (in.ConsumeIntegralInRange(0, 9) != 0) {
        page->addFormField("actid", formValue(in, 0, 9));
    }
    if (in.ConsumeIntegralInRange(0, 9) != 0) {
        page->addFormField("flowerid", formValue(in, -2, 26));
    }
    if (in.ConsumeIntegralInRange(0, 9) == 0) {
        page->addFormField(in.ConsumeRandomLengthString(8), in.ConsumeRandomLengthString(8));
    }
    std::vector<double> fractions;
    while (fractions.size() < 8 && in.remaining_bytes() > 0) {
        // Up to eight draws, scaled so that each stays below 1.
        fractions.push_back(in.ConsumeProbability<double>() * 0.999999);
    }

    auto engines = std::make_shared<fuzzing::CountingEngines>();
    ComponentServices services{engines, std::make_shared<SetClock>(now),
                               std::make_shared<fuzzing::ListedRandom>(fractions)};
    (void)page_recording::runPage(services, page, page_recording::PageOperation::Dud);

    const auto after = admin.readPlayer(kPlayer);
    if (!after) {
        fuzzing::broken("the player's row is gone after a dud");
    }
    // A stored garden must be well formed or left as it was; ill-formed input may survive only
    // unchanged.
    if (!isWellFormedGarden(after->garden) && !(after->garden == before->garden)) {
        fuzzing::broken("the dud stored the ill-formed garden '" + after->garden.toText() + "' over '" +
                        before->garden.toText() + "'");
    }
    // For example, two committed charged updates must lower the silver by exactly 2000.
    const std::int64_t spent = silverOf(*before) - silverOf(*after);
    if (spent != 1000 * static_cast<std::int64_t>(engines->committedCharges)) {
        fuzzing::broken("the player's silver dropped by " + std::to_string(spent) + " for " +
                        std::to_string(engines->committedCharges) + " committed charged update(s)");
    }
    // With no committed charge and no known player, the garden must be unchanged.
    if (engines->committedCharges == 0 && !(after->garden == before->garden) && !known) {
        fuzzing::broken("a dud without a known player changed the player's garden");
    }
    if (db.rawRow(kNeighbour) != neighbourBefore) {
        fuzzing::broken("the dud changed the other player's row");
    }
    return 0;
}
