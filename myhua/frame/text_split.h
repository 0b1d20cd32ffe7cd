#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace garden {

// Splits a text at every occurrence of the separator: "a|b|" gives "a", "b" and "".
std::vector<std::string> splitAt(std::string_view text, char separator);

// The highest element index of a split: -1 for none.
inline int highestIndex(const std::vector<std::string>& elements) {
    return static_cast<int>(elements.size()) - 1;
}

}  // namespace garden
