// The garden record on any garden text. A well-formed text is copied piece for piece (a record
// written out is the text up to its 27th "|"), bed fields read as whole numbers or fail with an
// error number, a record with a bed replaced stays well formed, and a text that is not well
// formed never becomes a record.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/support/scratch_store.h"
#include "myhua/frame/failure.h"
#include "myhua/garden/garden_record.h"

using namespace garden;

namespace {

template <class F>
void mayFail(const char* what, F f) {
    try {
        f();
    } catch (const Failure& failure) {
        if (failure.code == 0) {
            fuzzing::broken(std::string(what) + " failed without an error number: " + failure.description);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const int bedChoice = in.ConsumeIntegralInRange(-2, 26);
    const std::string newBed = in.ConsumeRandomLengthString(16);
    const std::string bedNumber = in.ConsumeRandomLengthString(8);
    const std::string text = in.ConsumeRemainingBytesAsString();
    const Value garden = Value::text(text);

    mayFail("namedBed", [&] {
        if (auto bed = namedBed(Value::text(bedNumber)); bed && (*bed < 0 || *bed >= kBedCount)) {
            fuzzing::broken("'" + bedNumber + "' names the bed " + std::to_string(*bed) +
                            ", which does not exist");
        }
    });
    if (containsBar(garden) != (text.find('|') != std::string::npos)) {
        fuzzing::broken("containsBar disagrees with the text about its '|'");
    }
    if (!isWellFormedGarden(garden)) {
        try {
            (void)GardenRecord::parse(garden);
        } catch (const Failure&) {
            return 0;
        }
        fuzzing::broken("a garden text that is not well formed became a record: " + text);
    }

    GardenRecord record = GardenRecord::parse(garden);
    const std::string written = record.text();
    if (text.compare(0, written.size(), written) != 0 ||
        text.find('|', written.size()) != std::string::npos) {
        fuzzing::broken("the record of '" + text + "' is written as '" + written + "'");
    }
    if (!isWellFormedGarden(Value::text(written))) {
        fuzzing::broken("the record of '" + text + "' is written as the ill-formed '" + written + "'");
    }
    for (int b = 0; b < kBedCount; ++b) {
        const Bed bed = record.bed(b);
        mayFail("growth", [&] { (void)bed.growth(); });
        mayFail("kind", [&] { (void)bed.kind(); });
        mayFail("need", [&] { (void)bed.need(); });
    }
    mayFail("setBed", [&] {
        record.setBed(bedChoice, newBed);
        const std::string after = record.text();
        if (newBed.find('|') == std::string::npos && !isWellFormedGarden(Value::text(after))) {
            fuzzing::broken("replacing bed " + std::to_string(bedChoice) + " with '" + newBed +
                            "' left an ill-formed garden: " + after);
        }
        if (record.bedText(bedChoice) != newBed) {
            fuzzing::broken("bed " + std::to_string(bedChoice) + " does not hold what was set");
        }
    });
    if (bedChoice >= 0 && bedChoice < kBedCount) {
        return 0;
    }
    // Outside 0 to 24 the record fails above and is left as it was.
    if (record.text() != written) {
        fuzzing::broken("a failed setBed changed the record");
    }
    return 0;
}
