// The account pages: the login page, logging in, signing up, logging out, and the rules for a
// new player's name and password.
#include "accounts/passwords.h"
#include "accounts/player_names.h"
#include "web/garden_site.h"
#include "web/page_assets.h"
#include "web/session_cookie.h"
#include "web/site_visit.h"

namespace garden::web {

namespace asio = boost::asio;

namespace {

constexpr std::size_t kShortestPassword = 8;
constexpr std::size_t kLongestPassword = 1024;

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

asio::awaitable<HttpResponse> GardenSite::startSession(Visit& visit, const std::string& name) {
    // A new id at every login, so an id known before the login is worth nothing after it.
    const auto created = co_await withAccounts([&](store::SessionStore& accounts) {
        if (visit.sessionId) {
            sessions_.remove(accounts, *visit.sessionId);
        }
        return sessions_.create(accounts, name);
    });
    if (created.failure) {
        co_return databaseUnavailable(visit, *created.failure);
    }
    const std::string& id = *created.value;
    HttpResponse response = makeRedirect(http::status::see_other, "/garden/");
    response.set(http::field::set_cookie, sessionCookieFor(id, overHttps(visit)));
    co_return response;
}

std::optional<HttpResponse> GardenSite::refuseTooManyAttempts(const Visit& visit, const std::string* name) {
    // Every attempt counts, a right password as well: after a burst the password waits its turn.
    const auto byAddress = attemptsByAddress_.take(clientAddress(visit));
    const auto byName = name != nullptr ? attemptsByName_.take(*name) : std::nullopt;
    if (!byAddress && !byName) {
        return std::nullopt;
    }
    const auto wait =
        std::max(byAddress.value_or(std::chrono::seconds(0)), byName.value_or(std::chrono::seconds(0)));
    const std::string seconds = std::to_string(wait.count());
    HttpResponse response = loginPageWith(
        http::status::too_many_requests,
        std::string(byName ? "Too many login attempts for this name"
                           : "Too many attempts from your address") +
            ". Wait " + seconds + (wait.count() == 1 ? " second" : " seconds") + " and try again.");
    response.set(http::field::retry_after, seconds);
    return response;
}

namespace {

HttpResponse withRetryAfter(HttpResponse response, std::string_view seconds) {
    response.set(http::field::retry_after, seconds);
    return response;
}

constexpr std::string_view kBusyMessage =
    "Too many players are logging in at this moment. Wait a few seconds and try again.";
constexpr std::string_view kBusyRetryAfter = "2";

}  // namespace

asio::awaitable<HttpResponse> GardenSite::logIn(Visit& visit) {
    const auto name = accounts::normalizedName(fieldOf(visit.form, "name"));
    const std::string password(fieldOf(visit.form, "password"));
    if (!name || name->empty() || password.empty()) {
        co_return loginPageWith(http::status::bad_request, "Give your name and your password to log in.");
    }
    if (auto refused = refuseTooManyAttempts(visit, &*name)) {
        co_return std::move(*refused);
    }
    // The store is leased only to read the hash; the check itself runs on the hashing threads.
    const auto stored =
        co_await withAccounts([&](store::AccountBook& accounts) { return accounts.passwordHash(*name); });
    if (stored.failure) {
        co_return databaseUnavailable(visit, *stored.failure);
    }
    const std::optional<std::string>& hash = *stored.value;
    const auto matched = co_await hashing_.run([&] {
        if (!hash) {
            accounts::spendOneCheck(password);
            return false;
        }
        return accounts::passwordMatches(*hash, password);
    });
    if (!matched) {
        co_return withRetryAfter(loginPageWith(http::status::service_unavailable, kBusyMessage),
                                 kBusyRetryAfter);
    }
    if (!*matched) {
        co_return loginPageWith(http::status::unauthorized,
                                "Unknown name or wrong password. Check both, or sign up as a new player.");
    }
    co_return co_await startSession(visit, *name);
}

asio::awaitable<HttpResponse> GardenSite::signUp(Visit& visit) {
    const auto name = accounts::normalizedName(fieldOf(visit.form, "name"));
    const std::string password(fieldOf(visit.form, "password"));
    if (!name) {
        co_return loginPageWith(http::status::bad_request, "A name must be UTF-8 text: type it again.");
    }
    if (auto problem = accounts::nameProblem(*name)) {
        co_return loginPageWith(http::status::bad_request, *problem);
    }
    if (auto problem = passwordProblem(password)) {
        co_return loginPageWith(http::status::bad_request, *problem);
    }
    if (auto refused = refuseTooManyAttempts(visit, nullptr)) {
        co_return std::move(*refused);
    }
    const auto hash = co_await hashing_.run([&] { return accounts::hashPassword(password); });
    if (!hash) {
        co_return withRetryAfter(loginPageWith(http::status::service_unavailable, kBusyMessage),
                                 kBusyRetryAfter);
    }
    const auto created = co_await withAccounts([&](store::AccountBook& accounts) {
        return accounts.signUp(*name, *hash, settings_.startingSilver);
    });
    if (created.failure) {
        co_return databaseUnavailable(visit, *created.failure);
    }
    if (!*created.value) {
        co_return loginPageWith(
            http::status::conflict,
            "A player named " + *name + " exists already: choose another name, or log in.");
    }
    co_return co_await startSession(visit, *name);
}

asio::awaitable<HttpResponse> GardenSite::logOut(Visit& visit) {
    if (visit.sessionId) {
        // Ended for every host of the database at once.
        const auto removed = co_await withAccounts([&](store::SessionStore& accounts) {
            sessions_.remove(accounts, *visit.sessionId);
            return true;
        });
        if (removed.failure) {
            co_return databaseUnavailable(visit, *removed.failure);
        }
    }
    HttpResponse response = makeRedirect(http::status::see_other, std::string(kSessionEnded));
    response.set(http::field::set_cookie, expiredSessionCookie(overHttps(visit)));
    co_return response;
}

}  // namespace garden::web
