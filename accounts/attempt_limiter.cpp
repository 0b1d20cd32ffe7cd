#include "accounts/attempt_limiter.h"

#include <algorithm>
#include <cmath>

namespace garden::accounts {

AttemptLimiter::AttemptLimiter(AttemptRule rule, std::size_t mostKeys)
    : rule_(rule),
      mostKeys_(std::max<std::size_t>(mostKeys, 1)),
      fillTime_(std::chrono::duration_cast<Clock::duration>(
          std::max(rule.refill, std::chrono::milliseconds(1)) * std::max(rule.burst, 1U))) {}

double AttemptLimiter::refilled(const Bucket& bucket, Clock::time_point now) const {
    const auto refill = std::max<std::chrono::milliseconds::rep>(rule_.refill.count(), 1);
    const double gained =
        static_cast<double>(
            std::chrono::duration_cast<std::chrono::milliseconds>(now - bucket.updated).count()) /
        static_cast<double>(refill);
    return std::min(static_cast<double>(rule_.burst), bucket.tokens + std::max(gained, 0.0));
}

void AttemptLimiter::sweepFull(Clock::time_point now) {
    std::erase_if(buckets_, [&](const auto& entry) {
        return refilled(entry.second, now) >= static_cast<double>(rule_.burst);
    });
    lastSweep_ = now;
}

std::optional<std::chrono::seconds> AttemptLimiter::take(std::string_view key, Clock::time_point now) {
    const MutexLock lock(mutex_);
    // 1. Buckets left idle long enough to fill up again go, so that a flood's keys leave with it.
    if (now - lastSweep_ >= fillTime_) {
        sweepFull(now);
    }
    auto it = buckets_.find(std::string(key));
    if (it == buckets_.end()) {
        // 2. At the cap the full buckets go first; if none is full, any one entry goes (the limit per
        // address still holds whoever sprays names to push a bucket out).
        if (buckets_.size() >= mostKeys_) {
            sweepFull(now);
            if (buckets_.size() >= mostKeys_) {
                buckets_.erase(buckets_.begin());
            }
        }
        it = buckets_.emplace(std::string(key), Bucket{static_cast<double>(rule_.burst), now}).first;
    }
    // 3. Spend a token if there is one.
    Bucket& bucket = it->second;
    bucket.tokens = refilled(bucket, now);
    bucket.updated = now;
    if (bucket.tokens >= 1.0) {
        bucket.tokens -= 1.0;
        return std::nullopt;
    }
    const double waitMs = (1.0 - bucket.tokens) * static_cast<double>(rule_.refill.count());
    return std::chrono::seconds(std::max<long long>(1, static_cast<long long>(std::ceil(waitMs / 1000.0))));
}

std::size_t AttemptLimiter::keys() {
    const MutexLock lock(mutex_);
    return buckets_.size();
}

}  // namespace garden::accounts
