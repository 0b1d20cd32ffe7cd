/*
 * Splits a text at a separator, counting the separators first to reserve one slot per piece.
 */
#include "myhua/frame/text_split.h"

#include <algorithm>

namespace garden {

std::vector<std::string> splitAt(std::string_view text, char separator) {
    std::vector<std::string> parts;
    parts.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), separator)) + 1);
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            // The tail after the last separator always counts, so "" gives one empty piece.
            parts.emplace_back(text.substr(start));
            return parts;
        }
        parts.emplace_back(text.substr(start, at - start));
        start = at + 1;
    }
}

}  // namespace garden
