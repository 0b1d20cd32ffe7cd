/*
 * Each thread seeds its own Mersenne Twister once from random_device, and "%08x" zero-pads each
 * draw to eight hex digits.
 */
#include "web/request_id.h"

#include <cstdint>
#include <cstdio>
#include <random>

namespace garden::web {

std::string newRequestId() {
    thread_local std::mt19937 generator{std::random_device{}()};
    const auto n = static_cast<std::uint32_t>(generator());
    char id[9];
    std::snprintf(id, sizeof id, "%08x", static_cast<unsigned>(n));
    return id;
}

}  // namespace garden::web
