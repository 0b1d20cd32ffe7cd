#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "myhua/frame/value.h"

namespace garden::store {

// An account as a copy moves it to another database.
struct AccountRow {
    std::string name;
    std::string passwordHash;
    std::string created;  // "YYYY-MM-DD HH:MM:SS", UTC
};

// The host's accounts: a password hash per player, kept beside the player table.
class AccountStore {
  public:
    virtual ~AccountStore() = default;
    // Creates the accounts table when it is missing.
    virtual void createTables() = 0;
    // Creates the player's row with the starting silver and the account, both or neither.
    // False when a player of that name exists already (with or without an account).
    virtual bool signUp(std::string_view name, std::string_view passwordHash,
                        std::int64_t startingSilver) = 0;
    // The stored hash, or nothing when the name has no account.
    virtual std::optional<std::string> passwordHash(std::string_view name) = 0;
    // Sets the password of a player row that exists; false when there is no such row.
    virtual bool setPasswordHash(std::string_view name, std::string_view passwordHash) = 0;
    // The player's silver, membership and item list as stored, for the host's own pages.
    struct Purse {
        Value silver;
        Value member;
        Value level;
        Value items;
    };
    // Nothing when there is no such row.
    virtual std::optional<Purse> purse(std::string_view name) = 0;

    // The visitors' sessions, in the table garden_sessions, so that every host of the database
    // knows them and a restart ends none. A session is kept under the hash of its id (64 hex
    // digits of SHA-256), never the id itself; times are seconds since 1970 (UTC).
    virtual void createSession(std::string_view idHash, std::string_view name, std::int64_t expiresAt) = 0;
    // The player of a session alive at `now`, its expiry moved to `newExpiry`; nothing when the
    // session is unknown or expired (an expired one is removed). The expiry is written only when it
    // moves by a minute or more, so that most requests only read.
    virtual std::optional<std::string> touchSession(std::string_view idHash, std::int64_t now,
                                                    std::int64_t newExpiry) = 0;
    // Ends the session on every host at once; an unknown hash is no error.
    virtual void removeSession(std::string_view idHash) = 0;
    // The sessions alive at `now`; expired ones are removed on the way.
    virtual std::int64_t liveSessions(std::int64_t now) = 0;

    // For copying the accounts to another database (the sessions stay where they are): their
    // number, a page of at most `limit` in the order of the names after `after` (from the first
    // without it), and accounts written as given in one transaction, a name that exists replaced
    // only with overwrite; the number written. A database without the accounts table has none.
    virtual std::int64_t accountCount() = 0;
    virtual std::vector<AccountRow> accounts(const std::optional<std::string>& after, std::size_t limit) = 0;
    virtual std::size_t putAccounts(const std::vector<AccountRow>& rows, bool overwrite) = 0;
};

// Sessions whose expiry would move by less than this are not written.
inline constexpr std::int64_t kSessionExpiryStepSeconds = 60;

}  // namespace garden::store
