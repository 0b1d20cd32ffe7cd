#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "myhua/frame/value.h"
#include "myhua/itemlist/item_list.h"

namespace garden {

// What the game's own pages show of a player besides the garden: silver, membership and the items
// the player holds, read from the stored columns by the component's own rules.
struct Purse {
    // Nothing when the column is null or does not hold a whole number of the 64-bit range exactly.
    std::optional<std::int64_t> silver;
    // The garden's member rule; false also when the columns cannot be read as it needs them.
    bool member = false;
    // The entries of the item list that the item-list merge can read, in their order.
    std::vector<ItemEntry> items;
};

// The purse from the columns 银两, 会员, 会员等级 and w7 as a select returns them.
Purse readPurse(const Value& silver, const Value& member, const Value& level, const Value& itemList);

}  // namespace garden
