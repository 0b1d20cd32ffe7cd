#pragma once

#include <optional>
#include <string_view>

#include "myhua/frame/value.h"

namespace garden::store {

// The player's silver, membership and item list as stored, for the host's own pages.
class PurseReader {
  public:
    virtual ~PurseReader() = default;
    struct Purse {
        Value silver;
        Value member;
        Value level;
        Value items;
    };
    // Nothing when there is no such row.
    virtual std::optional<Purse> purse(std::string_view name) = 0;
};

}  // namespace garden::store
