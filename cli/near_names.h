#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace garden::cli {

// The number of single-character insertions, deletions and substitutions that turn one text into
// the other (Levenshtein distance), counted in bytes.
std::size_t editDistance(std::string_view a, std::string_view b);

// The one name among `known` that `typed` is close to (at most two edits away) and nearer than every
// other; nothing when no name is that close or two are equally close.
std::optional<std::string> nearestName(std::string_view typed, const std::vector<std::string>& known);

}  // namespace garden::cli
