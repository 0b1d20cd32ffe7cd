#pragma once

#include <windows.h>

#include <type_traits>

namespace garden::com {

// A count (of characters, of arguments) as Windows' UINT parameters take it. In the 32-bit build a
// size is a UINT already, and a cast to it would be one to its own type.
template <class Size>
UINT uintCount(Size n) {
    if constexpr (std::is_same_v<Size, UINT>) {
        return n;
    } else {
        return static_cast<UINT>(n);
    }
}

}  // namespace garden::com
