#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "store/thread_safety.h"

namespace garden::web {

// The server's counters, written out in Prometheus' text format.
class Metrics {
  public:
    void countRequest(std::string_view page, unsigned status, std::chrono::nanoseconds latency);
    void countDatabaseFailure() { databaseFailures_.fetch_add(1, std::memory_order_relaxed); }
    // A request started again because its transaction met another request's (a conflict).
    void countConflictRetry() { conflictRetries_.fetch_add(1, std::memory_order_relaxed); }
    void connectionOpened() { openConnections_.fetch_add(1, std::memory_order_relaxed); }
    void connectionClosed() { openConnections_.fetch_sub(1, std::memory_order_relaxed); }
    void connectionIdle() { idleConnections_.fetch_add(1, std::memory_order_relaxed); }
    void connectionBusy() { idleConnections_.fetch_sub(1, std::memory_order_relaxed); }
    void setConnectionCap(std::size_t cap) { connectionCap_.store(cap, std::memory_order_relaxed); }
    // A connection closed to make room at the cap, and one refused for want of room.
    void countEviction() { evictions_.fetch_add(1, std::memory_order_relaxed); }
    void countRefusedConnection() { refusedConnections_.fetch_add(1, std::memory_order_relaxed); }
    // Bytes held for unfinished request bodies, their budget, and requests refused for it.
    void setBodyBytesHeld(std::size_t bytes) { bodyBytesHeld_.store(bytes, std::memory_order_relaxed); }
    void setBodyBudget(std::size_t bytes) { bodyBudget_.store(bytes, std::memory_order_relaxed); }
    void countBodyRefusal() { bodyRefusals_.fetch_add(1, std::memory_order_relaxed); }
    // Expired sessions the host's sweep removed.
    void countExpiredSessions(std::int64_t n) {
        expiredSessions_.fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
    }

    // One batch of the database's writer: how many write requests shared its transaction.
    void countWriteBatch(std::size_t jobs);

    // The exposition text; the session count is read by the caller.
    std::string render(std::int64_t sessions);

    // Upper bounds of the latency histogram, in seconds.
    static constexpr std::array<double, 12> kBuckets = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                                        0.05,   0.1,   0.25,   0.5,   1.0,  5.0};

    // Upper bounds of the write batch histogram, in requests.
    static constexpr std::array<std::size_t, 8> kBatchBuckets = {1, 2, 4, 8, 16, 32, 64, 128};

  private:
    struct Latency {
        std::array<std::uint64_t, kBuckets.size()> buckets{};
        std::uint64_t count = 0;
        double sum = 0;
    };

    Mutex mutex_;  // guards the per-page counts; the rest are atomics
    std::map<std::pair<std::string, unsigned>, std::uint64_t> requests_ GARDEN_GUARDED_BY(mutex_);
    std::map<std::string, Latency, std::less<>> latency_ GARDEN_GUARDED_BY(mutex_);
    std::atomic<std::uint64_t> databaseFailures_{0};
    std::atomic<std::uint64_t> conflictRetries_{0};
    std::atomic<std::int64_t> openConnections_{0};
    std::atomic<std::int64_t> idleConnections_{0};
    std::atomic<std::size_t> connectionCap_{0};
    std::atomic<std::uint64_t> evictions_{0};
    std::atomic<std::uint64_t> refusedConnections_{0};
    std::atomic<std::size_t> bodyBytesHeld_{0};
    std::atomic<std::size_t> bodyBudget_{0};
    std::atomic<std::uint64_t> bodyRefusals_{0};
    std::atomic<std::uint64_t> expiredSessions_{0};
    std::array<std::atomic<std::uint64_t>, kBatchBuckets.size()> batchBuckets_{};
    std::atomic<std::uint64_t> batches_{0};
    std::atomic<std::uint64_t> batchedJobs_{0};
};

}  // namespace garden::web
