/*
 * Builds the Set-Cookie values that set and clear the session cookie, and finds one cookie's value
 * in a Cookie header.
 */
#include "web/session_cookie.h"

#include "myhua/frame/ascii.h"

namespace garden::web {

std::string sessionCookieFor(std::string_view id, bool secure) {
    return std::string(kSessionCookieName) + "=" + std::string(id) + "; Path=/; HttpOnly; SameSite=Lax" +
           (secure ? "; Secure" : "");
}

// Max-Age=0 with the same Path and flags makes the browser drop the cookie that sessionCookieFor
// set.
std::string expiredSessionCookie(bool secure) {
    return std::string(kSessionCookieName) + "=; Path=/; HttpOnly; SameSite=Lax; Max-Age=0" +
           (secure ? "; Secure" : "");
}

std::optional<std::string_view> cookieValue(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        const auto end = header.find(';');
        std::string_view pair = ascii::trimBlanks(header.substr(0, end));
        header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
        const auto equals = pair.find('=');
        // Pairs without "=" are skipped, and the first exact, trimmed name match wins: in "a=1; b
        // = x ; a=2", "a" gives "1" and "b" gives "x".
        if (equals != std::string_view::npos && ascii::trimBlanks(pair.substr(0, equals)) == name) {
            return ascii::trimBlanks(pair.substr(equals + 1));
        }
    }
    return std::nullopt;
}

}  // namespace garden::web
