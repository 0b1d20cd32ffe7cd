#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "myhua/frame/value.h"

namespace garden {

// An item list: entries of name, "|", quantity and ";", one after another.
inline constexpr int kItemKindsWithoutWarning = 25;

// One entry of an item list; the purse (myhua/purse.h) holds its items as these.
struct ItemEntry {
    std::string name;
    std::int32_t quantity = 0;
};

// Reads one element of a list split at ";": the name before the first "|", the quantity after
// it (further "|" pieces are dropped). An element without "|" or whose quantity is not a whole
// number within the 32-bit range fails.
ItemEntry readItemEntry(std::string_view element);

// The entries of a list that readItemEntry can read, in their order; the others are passed over.
// A null or empty list has none.
std::vector<ItemEntry> readableItemEntries(const Value& list);

// Appends an entry in normal form: name, "|", decimal quantity, ";".
void appendItemEntry(std::string& list, std::string_view name, std::int64_t quantity);

// The sum of two quantities; a sum outside the 32-bit range fails, since no later merge could read it.
std::int32_t addQuantities(std::string_view name, std::int32_t a, std::int32_t b);

// The warning written when a list already holds more than 25 kinds of items.
std::string itemLimitWarning();

}  // namespace garden
