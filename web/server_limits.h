#pragma once

#include <chrono>
#include <cstddef>

namespace garden::web {

// What one connection may send and how long it may take, and what all of them together may hold.
struct ServerLimits {
    std::size_t headerBytes = 16 * 1024;
    std::size_t bodyBytes = 64 * 1024;
    // An open connection that starts no request is closed after this long.
    std::chrono::milliseconds idleTimeout{std::chrono::seconds(60)};
    // A request must arrive whole, and its response leave, within this long.
    std::chrono::milliseconds requestTimeout{std::chrono::seconds(10)};
    // Connections open at once; 0 takes what the descriptor limit leaves room for, at most
    // kDefaultMaxConnections. At the cap the connection idle longest makes room for a new one;
    // with none idle, the new one is refused with 503.
    std::size_t maxConnections = 0;
    // Bytes all unfinished request bodies together may hold; a request whose body would go over
    // it is refused with 503 and Retry-After.
    std::size_t bodyMemoryBytes = 64 * 1024 * 1024;

    static constexpr std::size_t kDefaultMaxConnections = 10000;
    // Descriptors kept back from connections: the listening socket, the database files, the log,
    // the event loop's own.
    static constexpr std::size_t kReservedDescriptors = 64;
};

// The descriptor limit of this process (the soft RLIMIT_NOFILE), or 0 when there is none to read.
std::size_t descriptorLimit();
// The connection cap for `limits`: its maxConnections, or when that is 0 the default fitted to
// the descriptor limit. Throws std::invalid_argument, naming the flags to change, when the limits
// cannot work: more connections than descriptors, or a body budget below one body.
std::size_t connectionCap(const ServerLimits& limits);

}  // namespace garden::web
