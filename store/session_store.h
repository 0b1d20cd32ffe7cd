#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace garden::store {

// The visitors' sessions, in the table garden_sessions, so that every host of the database knows
// them and a restart ends none. A session is kept under the hash of its id (64 hex digits of
// SHA-256), never the id itself; times are seconds since 1970 (UTC).
class SessionStore {
  public:
    virtual ~SessionStore() = default;
    virtual void createSession(std::string_view idHash, std::string_view name, std::int64_t expiresAt) = 0;
    // The player of a session alive at `now`, its expiry moved to `newExpiry`; nothing when the
    // session is unknown or expired (an expired one is removed). The expiry is written only when it
    // moves by a minute or more, so that most requests only read.
    virtual std::optional<std::string> touchSession(std::string_view idHash, std::int64_t now,
                                                    std::int64_t newExpiry) = 0;
    // The player of a session and its expiry, only read (a read-only standby answers it); nothing
    // when the session is unknown. An expired one is left for the sweep.
    struct SessionRow {
        std::string name;
        std::int64_t expiresAt = 0;
    };
    virtual std::optional<SessionRow> readSession(std::string_view idHash) = 0;
    // Ends the session on every host at once; an unknown hash is no error.
    virtual void removeSession(std::string_view idHash) = 0;
    // The sessions alive at `now` (expired ones wait for the sweep, removeExpiredSessions).
    virtual std::int64_t liveSessions(std::int64_t now) = 0;
    // Removes at most `atMost` sessions expired at `now`, in one short transaction, and returns how
    // many. Hosts of one database never sweep at once: while another host's sweep holds its turn
    // this removes nothing and returns 0.
    virtual std::int64_t removeExpiredSessions(std::int64_t now, std::int64_t atMost) = 0;
};

// Sessions whose expiry would move by less than this are not written.
inline constexpr std::int64_t kSessionExpiryStepSeconds = 60;

// The advisory lock (PostgreSQL) whose holder sweeps expired sessions.
inline constexpr std::int64_t kSessionSweepLock = 7312026;

}  // namespace garden::store
