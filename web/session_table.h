#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace garden::web {

// The visitors' sessions, kept in the server. A session is found by a random 128-bit id that the
// browser holds in a cookie; an id the table never gave out, or one idle for longer than the
// timeout, finds nothing.
class SessionTable {
  public:
    using Clock = std::chrono::steady_clock;
    using Values = std::map<std::string, std::string, std::less<>>;

    explicit SessionTable(std::chrono::seconds idleTimeout) : idleTimeout_(idleTimeout) {}

    // A new session holding the values; returns its id (32 hex digits).
    std::string create(Values values);
    // The session's values, and the session kept alive; nothing for an unknown or expired id.
    std::optional<Values> find(std::string_view id);
    void remove(std::string_view id);
    std::size_t size();

    // The cookie that carries the id, and the one that removes it.
    static constexpr std::string_view kCookieName = "garden_session";
    // Secure when the browser reaches the host over HTTPS.
    static std::string cookieFor(std::string_view id, bool secure = false);
    static std::string expiredCookie(bool secure = false);

  private:
    struct Session {
        Values values;
        Clock::time_point lastSeen;
    };
    void dropExpired(Clock::time_point now);

    std::chrono::seconds idleTimeout_;
    std::mutex mutex_;
    std::unordered_map<std::string, Session> sessions_;
    Clock::time_point nextSweep_{};
};

// The value of one cookie in a Cookie header; nothing when absent.
std::optional<std::string_view> cookieValue(std::string_view cookieHeader, std::string_view name);

}  // namespace garden::web
