#pragma once

#include <chrono>
#include <cstddef>

namespace garden::web {

// What one connection may send and how long it may take.
struct ServerLimits {
    std::size_t headerBytes = 16 * 1024;
    std::size_t bodyBytes = 64 * 1024;
    // An open connection that starts no request is closed after this long.
    std::chrono::milliseconds idleTimeout{std::chrono::seconds(60)};
    // A request must arrive whole, and its response leave, within this long.
    std::chrono::milliseconds requestTimeout{std::chrono::seconds(10)};
};

}  // namespace garden::web
