#pragma once

#include <string>
#include <string_view>

namespace garden::accounts {

// Password hashes in libsodium's storage form (argon2id, with its salt and costs in the text).
// Call initPasswordHashing once before the first use.
void initPasswordHashing();
std::string hashPassword(std::string_view password);
bool passwordMatches(std::string_view storedHash, std::string_view password);
// Spends the time of one check, for a name that has no account, so that a failed login takes
// as long whether or not the name exists.
void spendOneCheck(std::string_view password);

}  // namespace garden::accounts
