// The account pages: the login page, logging in, signing up, logging out, and the rules for a
// new player's name and password.
#include "web/account_pages.h"

#include "accounts/look_alike_names.h"
#include "accounts/passwords.h"
#include "accounts/player_names.h"
#include "web/page_assets.h"
#include "web/session_cookie.h"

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

AccountPages::AccountPages(std::int64_t startingSilver, const accounts::LoginLimits& limits,
                           bool trustForwardedFor, SiteDatabase& database, accounts::SessionTable& sessions)
    : startingSilver_(startingSilver),
      trustForwardedFor_(trustForwardedFor),
      database_(database),
      sessions_(sessions),
      attempts_(limits),
      hashing_(limits.hashThreads, limits.hashQueue) {}

asio::awaitable<HttpResponse> AccountPages::home(SiteRequest& request) {
    co_return makeRedirect(http::status::found, request.playerName() ? "/garden/" : "/login");
}

HttpResponse AccountPages::loginPageWith(http::status status, std::string_view message) {
    return assetPage("login.html", {{"message", std::string(message)}}, status);
}

asio::awaitable<HttpResponse> AccountPages::loginPage(SiteRequest& request) {
    const auto name = request.playerName();
    co_return loginPageWith(http::status::ok, name ? "You are logged in as " + *name + "." : "");
}

asio::awaitable<HttpResponse> AccountPages::startSession(SiteRequest& request, const std::string& name) {
    // A new id at every login, so an id known before the login is worth nothing after it.
    const auto created = co_await database_.writeAccounts([&](store::SessionStore& accounts) {
        if (request.sessionId) {
            sessions_.remove(accounts, *request.sessionId);
        }
        return sessions_.create(accounts, name);
    });
    if (created.failure) {
        co_return database_.unavailable(request, *created.failure);
    }
    const std::string& id = *created.value;
    HttpResponse response = makeRedirect(http::status::see_other, "/garden/");
    response.set(http::field::set_cookie, sessionCookieFor(id, request.overHttps));
    co_return response;
}

std::string_view AccountPages::clientAddress(const SiteRequest& request) const {
    const std::string_view peer = request.peer.address;
    if (!trustForwardedFor_) {
        return peer;
    }
    // Each proxy appends the address it saw, to the list or as a header of its own; the last entry
    // of the last header is the trusted proxy's own view, any earlier one may be what the client
    // wrote.
    std::string_view forwarded;
    for (auto [field, end] = request.message.equal_range("X-Forwarded-For"); field != end; ++field) {
        forwarded = field->value();
    }
    if (const auto comma = forwarded.rfind(','); comma != std::string_view::npos) {
        forwarded.remove_prefix(comma + 1);
    }
    const auto first = forwarded.find_first_not_of(" \t");
    forwarded = first == std::string_view::npos ? std::string_view() : forwarded.substr(first);
    forwarded = forwarded.substr(0, forwarded.find_last_not_of(" \t") + 1);
    return forwarded.empty() ? peer : forwarded;
}

HttpResponse AccountPages::tooManyAttempts(const accounts::AttemptRefusal& refused) {
    const auto wait = refused.wait;
    const std::string seconds = std::to_string(wait.count());
    HttpResponse response = loginPageWith(
        http::status::too_many_requests,
        std::string(refused.byName ? "Too many login attempts for this name"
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

asio::awaitable<HttpResponse> AccountPages::logIn(SiteRequest& request) {
    const auto name = accounts::normalizedName(fieldOf(request.form, "name"));
    const std::string password(fieldOf(request.form, "password"));
    if (!name || name->empty() || password.empty()) {
        co_return loginPageWith(http::status::bad_request, "Give your name and your password to log in.");
    }
    if (accounts::longerThanAnyName(*name)) {
        co_return loginPageWith(http::status::bad_request, "A name has at most " +
                                                               std::to_string(accounts::kLongestName) +
                                                               " characters: check the name and try again.");
    }
    // Every attempt counts, a right password as well: after a burst the password waits its turn.
    // This host's first line answers a flood from one address; the database, which counts the
    // attempts of every host, decides.
    const std::string_view address = clientAddress(request);
    if (const auto refused = attempts_.screen(address)) {
        co_return tooManyAttempts(*refused);
    }
    // The store is leased only to count the attempt and read the hash; the check itself runs on the
    // hashing threads.
    struct Counted {
        std::optional<accounts::AttemptRefusal> refused;
        std::optional<std::string> hash;
    };
    const auto stored = co_await database_.writeAccounts([&](store::AccountStore& accounts) {
        Counted counted{attempts_.take(accounts, address, *name), std::nullopt};
        if (!counted.refused) {
            counted.hash = accounts.passwordHash(*name);
        }
        return counted;
    });
    if (stored.failure) {
        co_return database_.unavailable(request, *stored.failure);
    }
    if (stored.value->refused) {
        co_return tooManyAttempts(*stored.value->refused);
    }
    const std::optional<std::string>& hash = stored.value->hash;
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
    co_return co_await startSession(request, *name);
}

asio::awaitable<HttpResponse> AccountPages::signUp(SiteRequest& request) {
    const auto name = accounts::normalizedName(fieldOf(request.form, "name"));
    const std::string password(fieldOf(request.form, "password"));
    if (!name) {
        co_return loginPageWith(http::status::bad_request, "A name must be UTF-8 text: type it again.");
    }
    if (auto problem = accounts::nameProblem(*name)) {
        co_return loginPageWith(http::status::bad_request, *problem);
    }
    if (auto problem = passwordProblem(password)) {
        co_return loginPageWith(http::status::bad_request, *problem);
    }
    const auto key = accounts::lookAlikeKey(*name);
    if (!key) {
        co_return loginPageWith(http::status::bad_request, "A name must be UTF-8 text: type it again.");
    }
    const std::string_view address = clientAddress(request);
    if (const auto refused = attempts_.screen(address)) {
        co_return tooManyAttempts(*refused);
    }
    const auto counted = co_await database_.writeAccounts(
        [&](store::AttemptLedger& ledger) { return attempts_.take(ledger, address, std::nullopt); });
    if (counted.failure) {
        co_return database_.unavailable(request, *counted.failure);
    }
    if (*counted.value) {
        co_return tooManyAttempts(**counted.value);
    }
    const auto hash = co_await hashing_.run([&] { return accounts::hashPassword(password); });
    if (!hash) {
        co_return withRetryAfter(loginPageWith(http::status::service_unavailable, kBusyMessage),
                                 kBusyRetryAfter);
    }
    const auto created = co_await database_.writeAccounts(
        [&](store::AccountBook& accounts) { return accounts.signUp(*name, *key, *hash, startingSilver_); });
    if (created.failure) {
        co_return database_.unavailable(request, *created.failure);
    }
    using Outcome = store::AccountBook::SignUpResult::Outcome;
    switch (created.value->outcome) {
        case Outcome::NameTaken:
            co_return loginPageWith(
                http::status::conflict,
                "A player named " + *name + " exists already: choose another name, or log in.");
        case Outcome::LooksAlike:
            co_return loginPageWith(http::status::conflict,
                                    accounts::lookAlikeMessage(*name, created.value->existing));
        case Outcome::Created:
            break;
    }
    co_return co_await startSession(request, *name);
}

asio::awaitable<HttpResponse> AccountPages::logOut(SiteRequest& request) {
    if (request.sessionId) {
        // Ended for every host of the database at once.
        const auto removed = co_await database_.writeAccounts([&](store::SessionStore& accounts) {
            sessions_.remove(accounts, *request.sessionId);
            return true;
        });
        if (removed.failure) {
            co_return database_.unavailable(request, *removed.failure);
        }
    }
    HttpResponse response = makeRedirect(http::status::see_other, std::string(kSessionEnded));
    response.set(http::field::set_cookie, expiredSessionCookie(request.overHttps));
    co_return response;
}

}  // namespace garden::web
