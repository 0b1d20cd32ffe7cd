/*
 * Decides whether a login or sign-up attempt may go on. screen() asks only this host's in-memory
 * AttemptLimiter about the address, while take() counts the attempt in the shared database ledger,
 * the address first and then the name. The atomic nextSweep_ lets at most one caller per minute
 * run the ledger's cleanup.
 */
#include "accounts/login_attempts.h"

#include <algorithm>

namespace garden::accounts {

namespace {

// Puts the rule in the ledger's integer form, with refill raised to at least 1 ms: a rule of 0 ms
// becomes 1 ms, so burst times refill stays positive.
store::AttemptLedger::Rule ledgerRule(const AttemptRule& rule) {
    return {static_cast<std::int64_t>(rule.burst), std::max<std::int64_t>(rule.refill.count(), 1)};
}

// Rounds up to whole seconds, never below 1: 0 ms gives 1 s, 1000 ms gives 1 s, 1001 ms gives 2 s.
std::chrono::seconds wholeSeconds(std::int64_t ms) {
    return std::chrono::seconds(std::max<std::int64_t>(1, (ms + 999) / 1000));
}

constexpr std::int64_t kSweepEveryMs = 60'000;

}  // namespace

// fillMs_ takes the slower of the two rules. With the defaults, per name is 5 × 12000 = 60000 ms
// and per address is 30 × 2000 = 60000 ms, so it is 60000.
LoginAttempts::LoginAttempts(const LoginLimits& limits, WallClock clock)
    : perName_(ledgerRule(limits.perName)),
      perAddress_(ledgerRule(limits.perAddress)),
      fillMs_(std::max(perName_.burst * perName_.refillMs, perAddress_.burst * perAddress_.refillMs)),
      clock_(std::move(clock)),
      firstLine_(limits.perAddress) {}

std::int64_t LoginAttempts::systemMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::optional<AttemptRefusal> LoginAttempts::screen(std::string_view address, Clock::time_point now) {
    if (const auto wait = firstLine_.take(address, now)) {
        return AttemptRefusal{*wait, false};
    }
    return std::nullopt;
}

std::optional<AttemptRefusal> LoginAttempts::take(store::AttemptLedger& ledger, std::string_view address,
                                                  std::optional<std::string_view> name) {
    const std::int64_t now = clock_();
    // 1. Now and then, the buckets that have filled up again go: the table holds about a minute's
    // attempts, whatever a flood sent.
    auto due = nextSweep_.load();
    // Only the thread whose compare-exchange succeeds moves the deadline and sweeps; the others
    // see it moved and skip. The initial 0 makes the first attempt sweep.
    if (now >= due && nextSweep_.compare_exchange_strong(due, now + kSweepEveryMs)) {
        // The cutoff is one full fill time back: a bucket not used since then has refilled under
        // either rule.
        ledger.forgetAttemptsBefore(now - fillMs_);
    }
    // 2. The address: a refused one goes no further.
    if (const auto waitMs = ledger.takeAttempt("address", address, perAddress_, now)) {
        // The address refused it, so byName stays false and the name is not counted.
        return AttemptRefusal{wholeSeconds(*waitMs), false};
    }
    // 3. The name, for a login.
    if (name) {
        if (const auto waitMs = ledger.takeAttempt("name", *name, perName_, now)) {
            return AttemptRefusal{wholeSeconds(*waitMs), true};
        }
    }
    return std::nullopt;
}

}  // namespace garden::accounts
