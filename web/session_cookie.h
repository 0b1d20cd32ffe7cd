#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace garden::web {

// The cookie that carries a session's id (accounts/session_table.h), and the one that removes it.
inline constexpr std::string_view kSessionCookieName = "garden_session";
// Secure when the browser reaches the host over HTTPS.
std::string sessionCookieFor(std::string_view id, bool secure = false);
std::string expiredSessionCookie(bool secure = false);

// The value of one cookie in a Cookie header; nothing when absent.
std::optional<std::string_view> cookieValue(std::string_view cookieHeader, std::string_view name);

}  // namespace garden::web
