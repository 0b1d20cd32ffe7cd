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
    // Header fields one request may have (its trailer's included); more are refused with 431.
    std::size_t headerFields = 100;
    // Bytes of a chunk's size line with its extensions, and of a chunked body's trailer; a longer
    // one is refused with 400 before more of it is held.
    std::size_t chunkLineBytes = 4096;
    // Connections open at once from one client address; 0: a quarter of the connection cap. At this
    // cap a new connection from the address makes room as at the server's cap, among that address's
    // own. One as large as the connection cap is no cap of its own.
    std::size_t maxConnectionsPerAddress = 0;
    // Bytes of the body budget one client address may hold; 0: an eighth of bodyMemoryBytes, at
    // least bodyBytes.
    std::size_t bodyMemoryPerAddress = 0;
    // A request's header and body together must arrive at this many bytes a second on average once
    // the first requestGrace has passed; a slower one is closed. 0: no minimum.
    std::size_t minRequestRate = 1024;
    std::chrono::milliseconds requestGrace{std::chrono::seconds(2)};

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
// The connections one client address may hold under the connection cap `cap`:
// maxConnectionsPerAddress, or when that is 0 a quarter of the cap (at least one); never more than
// the cap.
std::size_t connectionCapOfAddress(const ServerLimits& limits, std::size_t cap);
// The share of the body budget one client address may hold: bodyMemoryPerAddress, or when that is 0
// an eighth of the budget, at least one body; never more than the whole budget. Throws
// std::invalid_argument when a given share is smaller than one body.
std::size_t bodyShareOfAddress(const ServerLimits& limits);

}  // namespace garden::web
