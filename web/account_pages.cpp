// The account pages: the login page, logging in, signing up, logging out, and the rules for a
// new player's name and password.
#include <unicode/utf8.h>

#include <cstdint>

#include "web/garden_site.h"
#include "web/page_assets.h"
#include "web/passwords.h"
#include "web/site_visit.h"

namespace garden::web {

namespace asio = boost::asio;

namespace {

constexpr std::size_t kLongestName = 40;  // code points
constexpr std::size_t kShortestPassword = 8;
constexpr std::size_t kLongestPassword = 1024;

// Why a name cannot be a new player's name, or nothing when it can.
std::optional<std::string> nameProblem(std::string_view name) {
    if (name.empty()) {
        return "Choose a name for your player.";
    }
    if (name.front() == ' ' || name.back() == ' ') {
        return "A name cannot begin or end with a blank.";
    }
    std::size_t codePoints = 0;
    const auto* s = reinterpret_cast<const std::uint8_t*>(name.data());
    const auto length = static_cast<std::int32_t>(name.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || c == 0x2028 || c == 0x2029) {
            return "A name cannot hold control characters or line breaks.";
        }
        ++codePoints;
    }
    if (codePoints > kLongestName) {
        return "A name has at most " + std::to_string(kLongestName) + " characters.";
    }
    return std::nullopt;
}

std::optional<std::string> passwordProblem(std::string_view password) {
    if (password.size() < kShortestPassword) {
        return "A password has at least " + std::to_string(kShortestPassword) + " characters.";
    }
    if (password.size() > kLongestPassword) {
        return "A password has at most " + std::to_string(kLongestPassword) + " bytes.";
    }
    return std::nullopt;
}

}  // namespace

asio::awaitable<HttpResponse> GardenSite::home(Visit& visit) {
    co_return makeRedirect(http::status::found, visit.playerName() ? "/garden/" : "/login");
}

HttpResponse GardenSite::loginPageWith(http::status status, std::string_view message) {
    return assetPage("login.html", {{"message", std::string(message)}}, status);
}

asio::awaitable<HttpResponse> GardenSite::loginPage(Visit& visit) {
    const auto name = visit.playerName();
    co_return loginPageWith(http::status::ok, name ? "You are logged in as " + *name + "." : "");
}

HttpResponse GardenSite::startSession(Visit& visit, const std::string& name) {
    // A new id at every login, so an id known before the login is worth nothing after it.
    if (visit.sessionId) {
        sessions_.remove(*visit.sessionId);
    }
    const std::string id = sessions_.create({{"dova_name", name}});
    HttpResponse response = makeRedirect(http::status::see_other, "/garden/");
    response.set(http::field::set_cookie, SessionTable::cookieFor(id));
    return response;
}

asio::awaitable<HttpResponse> GardenSite::logIn(Visit& visit) {
    const std::string name(fieldOf(visit.form, "name"));
    const std::string password(fieldOf(visit.form, "password"));
    if (name.empty() || password.empty()) {
        co_return loginPageWith(http::status::bad_request, "Give your name and your password to log in.");
    }
    const auto matched = co_await withAccounts([&](store::AccountStore& accounts) {
        const auto hash = accounts.passwordHash(name);
        if (!hash) {
            spendOneCheck(password);
            return false;
        }
        return passwordMatches(*hash, password);
    });
    if (matched.failure) {
        co_return databaseUnavailable(visit, *matched.failure);
    }
    if (!*matched.value) {
        co_return loginPageWith(http::status::unauthorized,
                                "Unknown name or wrong password. Check both, or sign up as a new player.");
    }
    co_return startSession(visit, name);
}

asio::awaitable<HttpResponse> GardenSite::signUp(Visit& visit) {
    const std::string name(fieldOf(visit.form, "name"));
    const std::string password(fieldOf(visit.form, "password"));
    if (auto problem = nameProblem(name)) {
        co_return loginPageWith(http::status::bad_request, *problem);
    }
    if (auto problem = passwordProblem(password)) {
        co_return loginPageWith(http::status::bad_request, *problem);
    }
    const auto created = co_await withAccounts([&](store::AccountStore& accounts) {
        return accounts.signUp(name, hashPassword(password), settings_.startingSilver);
    });
    if (created.failure) {
        co_return databaseUnavailable(visit, *created.failure);
    }
    if (!*created.value) {
        co_return loginPageWith(
            http::status::conflict,
            "A player named " + name + " exists already: choose another name, or log in.");
    }
    co_return startSession(visit, name);
}

asio::awaitable<HttpResponse> GardenSite::logOut(Visit& visit) {
    if (visit.sessionId) {
        sessions_.remove(*visit.sessionId);
    }
    HttpResponse response = makeRedirect(http::status::see_other, std::string(kSessionEnded));
    response.set(http::field::set_cookie, SessionTable::expiredCookie());
    co_return response;
}

}  // namespace garden::web
