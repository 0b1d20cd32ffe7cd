#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace garden::store {

// The login attempts that every host of one database counts together, in the table
// garden_login_attempts beside the sessions: a token bucket per kind ("address", "name") and
// subject. The rule travels with each call, the state (tokens left, when last spent) stays in the
// table. Times are milliseconds since 1970 (UTC): the hosts share the wall clock.
class AttemptLedger {
  public:
    struct Rule {
        std::int64_t burst = 5;          // attempts a full bucket holds
        std::int64_t refillMs = 12'000;  // one attempt comes back each time this has passed
    };
    virtual ~AttemptLedger() = default;
    // Spends one attempt of the bucket in one atomic step, whichever host spends the others:
    // nothing when there was one to spend, otherwise the milliseconds until there is one again.
    virtual std::optional<std::int64_t> takeAttempt(std::string_view kind, std::string_view subject,
                                                    Rule rule, std::int64_t nowMs) = 0;
    // Forgets the buckets last spent at or before `beforeMs`: a bucket left alone long enough to fill up
    // again is the same as none.
    virtual void forgetAttemptsBefore(std::int64_t beforeMs) = 0;
};

}  // namespace garden::store
