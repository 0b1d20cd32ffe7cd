/*
 * Issues and looks up sessions by a random id while the store keeps only the id's SHA-256 in hex.
 * create draws 16 random bytes and stores their hash with an expiry of now plus the idle timeout.
 * find and findWithoutWriting push that expiry forward on use. looksLikeId stops malformed ids
 * before any hashing or database call.
 */
#include "accounts/session_table.h"

#include <sodium.h>

#include <array>

#include "myhua/frame/failure.h"

namespace garden::accounts {

namespace {

bool looksLikeId(std::string_view id) {
    // Only exactly 32 lowercase hex digits pass, the form create makes. Uppercase digits are
    // refused.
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
    // sodium_bin2hex ends the output with a NUL; the string takes the 64 digits without it.
    return std::string(hex.data(), 2 * crypto_hash_sha256_BYTES);
}

std::string SessionTable::create(store::SessionStore& store, std::string_view name) {
    std::array<unsigned char, 16> bytes{};
    // 16 bytes become 32 hex digits; the array has 33 places for the NUL.
    randombytes_buf(bytes.data(), bytes.size());
    std::array<char, 33> hex{};
    sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
    std::string id(hex.data(), 32);

    const std::int64_t now = clock_();
    // Only the hash is stored; the plain id leaves here once, to the caller.
    store.createSession(hashOf(id), name, now + idleSeconds_);
    return id;
}

std::optional<SessionTable::Values> SessionTable::find(store::SessionStore& store, std::string_view id) {
    if (!looksLikeId(id)) {
        return std::nullopt;
    }
    const std::int64_t now = clock_();
    // One store call both checks the session and moves its expiry to now plus the timeout; an
    // empty result means no session.
    auto name = store.touchSession(hashOf(id), now, now + idleSeconds_);
    if (!name) {
        return std::nullopt;
    }
    return Values{{"dova_name", std::move(*name)}};
}

std::optional<SessionTable::Values> SessionTable::findWithoutWriting(store::SessionStore& store,
                                                                     std::string_view id) {
    if (!looksLikeId(id)) {
        return std::nullopt;
    }
    const std::int64_t now = clock_();
    const std::string hash = hashOf(id);
    auto row = store.readSession(hash);
    // An expiry equal to now already counts as expired.
    if (!row || row->expiresAt <= now) {
        return std::nullopt;
    }
    // Writes only when the expiry would move by at least one step. With an idle timeout of 3600
    // and an expiry 3500 ahead, the gain is 100, so the write happens only if the step is 100 or
    // less.
    if (now + idleSeconds_ - row->expiresAt >= store::kSessionExpiryStepSeconds) {
        try {
            store.touchSession(hash, now, now + idleSeconds_);
        } catch (const Failure&) {
            // Read-only here: the session was read, which is all this request needs.
        }
    }
    return Values{{"dova_name", std::move(row->name)}};
}

std::int64_t SessionTable::removeExpired(store::SessionStore& store, std::int64_t batch, int batches) {
    std::int64_t removed = 0;
    for (int i = 0; i < batches; ++i) {
        // The clock is read again for each batch, so sessions that expire during the run are
        // included.
        const std::int64_t gone = store.removeExpiredSessions(clock_(), batch);
        removed += gone;
        if (gone < batch) {
            break;  // the last expired ones, or another host's turn
        }
    }
    return removed;
}

void SessionTable::remove(store::SessionStore& store, std::string_view id) {
    // An id of the wrong form is ignored without any database call.
    if (looksLikeId(id)) {
        store.removeSession(hashOf(id));
    }
}

std::int64_t SessionTable::live(store::SessionStore& store) {
    return store.liveSessions(clock_());
}

}  // namespace garden::accounts
