#pragma once

// What keeps password guessing in check: a token bucket per player name and per client address.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "accounts/login_limits.h"
#include "store/thread_safety.h"

namespace garden::accounts {

// Token buckets by key, in this process's memory. Safe to use from any thread.
//
// The table stays small whatever comes: a bucket that has filled up again holds nothing worth
// keeping, so such buckets are swept out whenever a whole burst's refill has passed since the last
// sweep, and at `mostKeys` one entry makes room for a new key.
class AttemptLimiter {
  public:
    using Clock = std::chrono::steady_clock;

    explicit AttemptLimiter(AttemptRule rule, std::size_t mostKeys = 50000);

    // Spends one attempt of the key's bucket. Nothing when there was one to spend; otherwise the
    // whole seconds until there is one again (at least 1).
    std::optional<std::chrono::seconds> take(std::string_view key, Clock::time_point now = Clock::now())
        GARDEN_EXCLUDES(mutex_);
    // How many keys have a bucket now.
    std::size_t keys() GARDEN_EXCLUDES(mutex_);

  private:
    struct Bucket {
        double tokens = 0;
        Clock::time_point updated;
    };
    double refilled(const Bucket& bucket, Clock::time_point now) const;
    void sweepFull(Clock::time_point now) GARDEN_REQUIRES(mutex_);

    AttemptRule rule_;
    std::size_t mostKeys_;
    Clock::duration fillTime_;  // how long an empty bucket takes to fill up
    Mutex mutex_;
    std::unordered_map<std::string, Bucket> buckets_ GARDEN_GUARDED_BY(mutex_);
    Clock::time_point lastSweep_ GARDEN_GUARDED_BY(mutex_);
};

}  // namespace garden::accounts
