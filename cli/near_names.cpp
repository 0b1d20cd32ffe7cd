/*
 * Measures the edit distance between a typed name and each known name, and picks a single clear
 * winner within two edits, so that a caller suggests a correction only when one name stands out.
 */
#include "cli/near_names.h"

#include <algorithm>

namespace garden::cli {

namespace {

constexpr std::size_t kMostEdits = 2;

}  // namespace

std::size_t editDistance(std::string_view a, std::string_view b) {
    // One row of the table at a time: row[j] is the distance between a's first i bytes and b's first j.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            const std::size_t substitution = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
            row[j] = std::min({above + 1, row[j - 1] + 1, substitution});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::optional<std::string> nearestName(std::string_view typed, const std::vector<std::string>& known) {
    std::optional<std::string> best;
    std::size_t bestDistance = kMostEdits + 1;
    // A strictly nearer name resets tie, so only a tie at the final best distance refuses. A name
    // listed twice in known also ties with itself and yields nothing.
    bool tie = false;
    for (const std::string& name : known) {
        const std::size_t d = editDistance(typed, name);
        if (d < bestDistance) {
            best = name;
            bestDistance = d;
            tie = false;
        } else if (d == bestDistance) {
            tie = true;
        }
    }
    if (!best || tie) {
        return std::nullopt;
    }
    return best;
}

}  // namespace garden::cli
