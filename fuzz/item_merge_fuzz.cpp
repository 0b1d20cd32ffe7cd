// The item-list merge through the component's add, on any list, name and quantity. When it
// succeeds, the merged list reads entry by entry, and its quantities add up to the old ones plus
// the quantity added (to every entry of that name, or to one new entry).

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/support/fuzzed_value.h"
#include "fuzz/support/scratch_store.h"
#include "myhua/itemlist/item_list.h"
#include "myhua/myhua.h"
#include "page_recording/recorded_page.h"

using namespace garden;

namespace {

std::int64_t total(const std::vector<ItemEntry>& entries) {
    std::int64_t sum = 0;
    for (const auto& e : entries) {
        sum += e.quantity;
    }
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    Value name = fuzzing::anyValue(in, 24, 10);
    Value quantity = fuzzing::anyValue(in, 16, 10);
    Value list = fuzzing::anyValue(in, 4096, 10);
    Value result;

    auto page = std::make_shared<page_recording::RecordedPage>();
    myhua component(ComponentServices{});
    if (!component.OnStartPage(page).ok()) {
        fuzzing::broken("OnStartPage failed on a recorded page");
    }
    const Status status = component.add(list, name, quantity, result);
    if (!status.ok()) {
        return 0;
    }
    if (!result.isText() || quantity.kind() != Value::Kind::Integer) {
        fuzzing::broken("a successful merge left no text or no whole quantity");
    }
    const std::string nameText = name.toText();
    if (nameText.find_first_of("|;") != std::string::npos) {
        return 0;  // such a name cannot be read back as one entry
    }
    const auto before = readableItemEntries(list);
    const auto after = readableItemEntries(result);
    int matches = 0;
    for (const auto& e : before) {
        matches += !name.isNull() && e.name == nameText ? 1 : 0;
    }
    const std::int64_t added = *quantity.exactWhole64();
    const std::int64_t expected = total(before) + added * (matches == 0 ? 1 : matches);
    if (total(after) != expected) {
        fuzzing::broken("merging " + std::to_string(added) + " of '" + nameText + "' into '" + list.toText() +
                        "' gave '" + result.toText() + "': " + std::to_string(total(after)) +
                        " pieces, not " + std::to_string(expected));
    }
    if (after.size() != before.size() + (matches == 0 ? 1 : 0)) {
        fuzzing::broken("merging '" + nameText + "' into '" + list.toText() + "' gave '" + result.toText() +
                        "' with the wrong number of entries");
    }
    return 0;
}
