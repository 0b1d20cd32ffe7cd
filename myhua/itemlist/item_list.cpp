/*
 * Reads, writes and sums the entries of an item list; readItemEntry fails on an unreadable entry,
 * while readableItemEntries uses the same parse but passes such entries over.
 */
#include "myhua/itemlist/item_list.h"

#include <limits>

#include "myhua/frame/failure.h"
#include "myhua/frame/text_split.h"
#include "myhua/frame/value.h"

namespace garden {

ItemEntry readItemEntry(std::string_view element) {
    const std::size_t bar = element.find('|');
    if (bar == std::string_view::npos) {
        fail(error::kSubscriptOutOfRange,
             "Subscript out of range: the item entry '" + std::string(element) + "' has no \"|\"");
    }
    std::string_view quantity = element.substr(bar + 1);
    // Only the piece up to a second "|" counts: for "rose|3|x" the quantity text is "3".
    quantity = quantity.substr(0, quantity.find('|'));
    return ItemEntry{std::string(element.substr(0, bar)), Value::text(std::string(quantity)).toWhole32()};
}

std::vector<ItemEntry> readableItemEntries(const Value& list) {
    std::vector<ItemEntry> entries;
    if (list.isNull() || list.isEmpty()) {
        return entries;
    }
    for (const std::string& element : splitAt(list.toText(), ';')) {
        // Empty elements, such as the one after a closing ";", hold no entry.
        if (element.empty()) {
            continue;
        }
        try {
            entries.push_back(readItemEntry(element));
        } catch (const Failure&) {
            // An entry the merge could not read either is passed over.
        }
    }
    return entries;
}

void appendItemEntry(std::string& list, std::string_view name, std::int64_t quantity) {
    list += name;
    list += '|';
    list += std::to_string(quantity);
    list += ';';
}

std::int32_t addQuantities(std::string_view name, std::int32_t a, std::int32_t b) {
    // The sum is taken in 64 bits so two 32-bit quantities cannot wrap before the range check;
    // 2147483647 + 1 gives 2147483648 and fails.
    const std::int64_t sum = static_cast<std::int64_t>(a) + b;
    if (sum < std::numeric_limits<std::int32_t>::min() || sum > std::numeric_limits<std::int32_t>::max()) {
        fail(error::kOverflow, "Overflow: the quantity of '" + std::string(name) + "' would become " +
                                   std::to_string(sum) + ", outside the 32-bit range");
    }
    return static_cast<std::int32_t>(sum);
}

std::string itemLimitWarning() {
    return "<script "
           "Language=Javascript>alert('提示：您的此类物品已经超过25种,\\n请不要再操作！！');</script>";
}

}  // namespace garden
