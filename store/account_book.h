#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace garden::store {

// The host's accounts: a password hash per player, kept beside the player table. What sign-up,
// login and `garden player` need.
class AccountBook {
  public:
    virtual ~AccountBook() = default;
    // Creates the host's tables (the accounts and the sessions) when they are missing.
    virtual void createTables() = 0;
    // Creates the player's row with the starting silver and the account, both or neither.
    // False when a player of that name exists already (with or without an account).
    virtual bool signUp(std::string_view name, std::string_view passwordHash,
                        std::int64_t startingSilver) = 0;
    // The stored hash, or nothing when the name has no account.
    virtual std::optional<std::string> passwordHash(std::string_view name) = 0;
    // Sets the password of a player row that exists; false when there is no such row.
    virtual bool setPasswordHash(std::string_view name, std::string_view passwordHash) = 0;
};

}  // namespace garden::store
