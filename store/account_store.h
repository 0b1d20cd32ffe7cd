#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "myhua/frame/value.h"

namespace garden::store {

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
};

}  // namespace garden::store
