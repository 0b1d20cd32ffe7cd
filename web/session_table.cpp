#include "web/session_table.h"

#include <sodium.h>

#include <array>

namespace garden::web {

namespace {

bool looksLikeId(std::string_view id) {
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

std::string SessionTable::create(Values values) {
    std::array<unsigned char, 16> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    std::array<char, 33> hex{};
    sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
    std::string id(hex.data(), 32);

    const auto now = Clock::now();
    const std::lock_guard lock(mutex_);
    dropExpired(now);
    sessions_[id] = Session{std::move(values), now};
    return id;
}

std::optional<SessionTable::Values> SessionTable::find(std::string_view id) {
    if (!looksLikeId(id)) {
        return std::nullopt;
    }
    const auto now = Clock::now();
    const std::lock_guard lock(mutex_);
    auto it = sessions_.find(std::string(id));
    if (it == sessions_.end()) {
        return std::nullopt;
    }
    if (now - it->second.lastSeen > idleTimeout_) {
        sessions_.erase(it);
        return std::nullopt;
    }
    it->second.lastSeen = now;
    return it->second.values;
}

void SessionTable::remove(std::string_view id) {
    const std::lock_guard lock(mutex_);
    sessions_.erase(std::string(id));
}

std::size_t SessionTable::size() {
    const std::lock_guard lock(mutex_);
    return sessions_.size();
}

void SessionTable::dropExpired(Clock::time_point now) {
    // A sweep at most once a minute keeps the table from growing with sessions nobody ends.
    if (now < nextSweep_) {
        return;
    }
    nextSweep_ = now + std::chrono::minutes(1);
    std::erase_if(sessions_, [&](const auto& entry) { return now - entry.second.lastSeen > idleTimeout_; });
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
