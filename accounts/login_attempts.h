#pragma once

// The limits on logins and sign-ups as one decision: the client's address first, then the name.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "accounts/attempt_limiter.h"
#include "accounts/login_limits.h"
#include "store/attempt_ledger.h"

namespace garden::accounts {

struct AttemptRefusal {
    std::chrono::seconds wait;  // until the next attempt may pass, at least 1
    bool byName = false;        // the name's limit refused it, not the address's
};

// The limits hold for every host of one database together: the attempts are counted in the
// database (store::AttemptLedger), beside the sessions, and only the database lets one through.
// In front of it each host keeps the same limit per address in its own memory, a first line that
// answers a flood from one address without a database write: whatever it refuses, the database,
// which sees this host's attempts and the others', would refuse as well.
//
// Safe to use from any thread; take() is a blocking database call.
class LoginAttempts {
  public:
    using Clock = AttemptLimiter::Clock;
    // Milliseconds since 1970 (UTC): the hosts of one database share the wall clock.
    using WallClock = std::function<std::int64_t()>;

    explicit LoginAttempts(const LoginLimits& limits, WallClock clock = systemMilliseconds);

    // This host's first line, without the database: a refusal when the address has spent its
    // attempts here; nothing is counted for a name.
    std::optional<AttemptRefusal> screen(std::string_view address, Clock::time_point now = Clock::now());
    // Counts one attempt from `address` (for `name` when given: a login) in the database, or says
    // why it must wait. An address that has spent its attempts is refused before its name is
    // counted, so that a spray of names from one address leaves nothing behind for the names.
    std::optional<AttemptRefusal> take(store::AttemptLedger& ledger, std::string_view address,
                                       std::optional<std::string_view> name);

    // How many addresses the first line holds now.
    std::size_t addressesHeld() { return firstLine_.keys(); }

    static std::int64_t systemMilliseconds();

  private:
    store::AttemptLedger::Rule perName_;
    store::AttemptLedger::Rule perAddress_;
    std::int64_t fillMs_;  // the longest an empty bucket takes to fill up again
    WallClock clock_;
    AttemptLimiter firstLine_;
    // Buckets that have filled up again are forgotten at most once a minute, on the way of an attempt.
    std::atomic<std::int64_t> nextSweep_{0};
};

}  // namespace garden::accounts
