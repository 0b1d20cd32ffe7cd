#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace garden::store {

// The host's accounts: a password hash per player, kept beside the player table, and the key of
// each player's name under which look-alike names meet (garden_name_keys; accounts/look_alike_names.h
// makes the keys). What sign-up, login and `garden player` need.
class AccountBook {
  public:
    virtual ~AccountBook() = default;
    // Creates the host's tables (the accounts, the name keys, the sessions and the login attempts)
    // when they are missing.
    virtual void createTables() = 0;

    struct SignUpResult {
        enum class Outcome { Created, NameTaken, LooksAlike } outcome = Outcome::Created;
        std::string existing;  // LooksAlike: the player whose name looks the same
    };
    // Creates the player's row with the starting silver, the account and the name's key, all or
    // nothing: not when a player of that name exists already (with or without an account), nor when
    // a player's name has the same key.
    virtual SignUpResult signUp(std::string_view name, std::string_view nameKey,
                                std::string_view passwordHash, std::int64_t startingSilver) = 0;
    // The stored hash, or nothing when the name has no account.
    virtual std::optional<std::string> passwordHash(std::string_view name) = 0;
    // Sets the password of a player row that exists; false when there is no such row.
    virtual bool setPasswordHash(std::string_view name, std::string_view passwordHash) = 0;

    // A player (whose row is there) whose name has the key, or nothing.
    virtual std::optional<std::string> playerWithNameKey(std::string_view nameKey) = 0;
    // Keeps the keys of these names (name, key), replacing one a name has.
    virtual void putNameKeys(const std::vector<std::pair<std::string, std::string>>& keys) = 0;
    // At most `limit` names of players without a key, in the order of the names after `after` (from
    // the first without it).
    virtual std::vector<std::string> namesWithoutKey(const std::optional<std::string>& after,
                                                     std::size_t limit) = 0;
};

}  // namespace garden::store
