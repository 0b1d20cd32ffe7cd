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

// Token buckets by key. Safe to use from any thread.
class AttemptLimiter {
  public:
    using Clock = std::chrono::steady_clock;

    explicit AttemptLimiter(AttemptRule rule, std::size_t mostKeys = 100000);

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

    AttemptRule rule_;
    std::size_t mostKeys_;
    Mutex mutex_;
    std::unordered_map<std::string, Bucket> buckets_ GARDEN_GUARDED_BY(mutex_);
};

}  // namespace garden::accounts
