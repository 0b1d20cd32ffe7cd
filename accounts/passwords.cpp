/*
 * Wraps libsodium's argon2id string hashing. Call init once, then hash with the interactive costs
 * or verify against a stored string, or spend a decoy check so a missing account costs the same
 * time.
 */
#include "accounts/passwords.h"

#include <sodium.h>

#include <array>
#include <stdexcept>

namespace garden::accounts {

void initPasswordHashing() {
    if (sodium_init() < 0) {
        throw std::runtime_error("libsodium could not be initialised");
    }
}

std::string hashPassword(std::string_view password) {
    std::array<char, crypto_pwhash_STRBYTES> out{};
    if (crypto_pwhash_str_alg(out.data(), password.data(), password.size(),
                              crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                              crypto_pwhash_ALG_ARGON2ID13) != 0) {
        throw std::runtime_error("Out of memory while hashing a password");
    }
    // The buffer holds a NUL-terminated string, so the copy stops at its end.
    return std::string(out.data());
}

bool passwordMatches(std::string_view storedHash, std::string_view password) {
    // A string_view need not end in a NUL, and verify reads a C string.
    const std::string hash(storedHash);  // the stored form must end with a NUL
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

void spendOneCheck(std::string_view password) {
    // The decoy is hashed once, on the first call, and later calls pay only the verify.
    static const std::string decoy = hashPassword("not the password of anyone");
    (void)passwordMatches(decoy, password);
}

}  // namespace garden::accounts
