/*
 * Keeps sessions in the account store under the SHA-256 hex of their ids, so the store is handed
 * only hashes. create draws 16 random bytes as a 32-digit lowercase hex id and stores its hash
 * with an expiry idleSeconds_ ahead. find and remove check the id's shape before hashing. All
 * times come from the injected clock.
 */
#include "web/session_table.h"

#include <sodium.h>

#include <array>

namespace garden::web {

namespace {

bool looksLikeId(std::string_view id) {
    // Only ids of create's own shape pass, 32 characters of 0-9 and a-f, so uppercase or longer
    // cookie values never reach hashing or the store.
    if (id.size() != 32) {
        return false;
    }
    for (char c : id) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

}  // namespace

SessionTable::SessionTable(std::chrono::seconds idleTimeout, WallClock clock)
    : idleSeconds_(idleTimeout.count()), clock_(std::move(clock)) {}

std::int64_t SessionTable::systemSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::string SessionTable::hashOf(std::string_view id) {
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(id.data()), id.size());
    std::array<char, 2 * crypto_hash_sha256_BYTES + 1> hex{};
    sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
    // The buffer has room for the NUL that sodium_bin2hex writes; the returned string leaves it
    // out and holds 64 characters.
    return std::string(hex.data(), 2 * crypto_hash_sha256_BYTES);
}

std::string SessionTable::create(store::AccountStore& store, std::string_view name) {
    std::array<unsigned char, 16> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    std::array<char, 33> hex{};
    sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
    std::string id(hex.data(), 32);

    const std::int64_t now = clock_();
    std::int64_t sweepAt = nextSweep_.load();
    // A sweep at most once a minute keeps the table from growing with sessions nobody ends.
    if (now >= sweepAt && nextSweep_.compare_exchange_strong(sweepAt, now + 60)) {
        store.liveSessions(now);
    }
    store.createSession(hashOf(id), name, now + idleSeconds_);
    return id;
}

std::optional<SessionTable::Values> SessionTable::find(store::AccountStore& store, std::string_view id) {
    if (!looksLikeId(id)) {
        return std::nullopt;
    }
    const std::int64_t now = clock_();
    // One store call gets both the current time and the expiry moved idleSeconds_ ahead; an empty
    // name from it means no session is returned.
    auto name = store.touchSession(hashOf(id), now, now + idleSeconds_);
    if (!name) {
        return std::nullopt;
    }
    // The only value returned is the session's name, under "dova_name".
    return Values{{"dova_name", std::move(*name)}};
}

void SessionTable::remove(store::AccountStore& store, std::string_view id) {
    if (looksLikeId(id)) {
        // A malformed id is ignored instead of being hashed and sent to the store.
        store.removeSession(hashOf(id));
    }
}

std::int64_t SessionTable::live(store::AccountStore& store) {
    return store.liveSessions(clock_());
}

std::string SessionTable::cookieFor(std::string_view id, bool secure) {
    return std::string(kCookieName) + "=" + std::string(id) + "; Path=/; HttpOnly; SameSite=Lax" +
           (secure ? "; Secure" : "");
}

std::string SessionTable::expiredCookie(bool secure) {
    return std::string(kCookieName) + "=; Path=/; HttpOnly; SameSite=Lax; Max-Age=0" +
           (secure ? "; Secure" : "");
}

std::optional<std::string_view> cookieValue(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        const auto end = header.find(';');
        std::string_view pair = trimBlanks(header.substr(0, end));
        header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
        const auto equals = pair.find('=');
        if (equals != std::string_view::npos && trimBlanks(pair.substr(0, equals)) == name) {
            return trimBlanks(pair.substr(equals + 1));
        }
    }
    return std::nullopt;
}

}  // namespace garden::web
