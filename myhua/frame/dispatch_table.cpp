/*
 * Looks up a dispatch entry by name with a linear scan; letters compare through std::tolower byte
 * by byte, so only single-byte case differences are ignored.
 */
#include "myhua/frame/dispatch_table.h"

#include <algorithm>
#include <cctype>

namespace garden {

const DispatchEntry* findDispatchEntry(std::string_view name) {
    for (const auto& entry : kDispatchTable) {
        if (std::ranges::equal(entry.name, name, [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            })) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace garden
