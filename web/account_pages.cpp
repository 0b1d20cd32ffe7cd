// The account pages: the login page, logging in, signing up, logging out, and the rules for a
// new player's name and password.
#include "web/account_pages.h"

#include "web/message_catalog.h"

#include "accounts/look_alike_names.h"
#include "accounts/passwords.h"
#include "accounts/player_names.h"
#include "web/page_assets.h"
#include "web/session_cookie.h"

namespace garden::web {

namespace asio = boost::asio;

namespace {

// Both bounds are inclusive and count bytes: 8 bytes passes and 7 fails, 1024 passes and 1025
// fails, so a password of a few multi-byte letters can reach 8.
constexpr std::size_t kShortestPassword = 8;
constexpr std::size_t kLongestPassword = 1024;

// Returns the refusal message in the request's language, with the bound that was crossed as count,
// or nothing when the length fits. Only signUp applies it; logIn checks only that the password is
// not empty.
std::optional<std::string> passwordProblem(Language language, std::string_view password) {
    if (password.size() < kShortestPassword) {
        return message(language, "login.passwordShort",
                       {{"count", static_cast<std::int64_t>(kShortestPassword)}});
    }
    if (password.size() > kLongestPassword) {
        return message(language, "login.passwordLong",
                       {{"count", static_cast<std::int64_t>(kLongestPassword)}});
    }
    return std::nullopt;
}

Language languageOf(const SiteRequest& request) {
    return requestLanguage(request.message);
}

}  // namespace

// The attempt counter takes the limits as given; the hashing pool takes its thread count and queue
// size from the same limits.
AccountPages::AccountPages(std::int64_t startingSilver, const accounts::LoginLimits& limits,
                           bool trustForwardedFor, SiteDatabase& database, accounts::SessionTable& sessions)
    : startingSilver_(startingSilver),
      trustForwardedFor_(trustForwardedFor),
      database_(database),
      sessions_(sessions),
      attempts_(limits),
      hashing_(limits.hashThreads, limits.hashQueue) {}

asio::awaitable<HttpResponse> AccountPages::home(SiteRequest& request) {
    // A 302 rather than a permanent redirect, because the target changes as the player logs in or
    // out.
    co_return makeRedirect(http::status::found, request.playerName() ? "/garden/" : "/login");
}

HttpResponse AccountPages::loginPageWith(const SiteRequest& request, http::status status,
                                         std::string_view message) {
    return assetPage("login.html", {{"message", std::string(message)}}, status, languageOf(request));
}

asio::awaitable<HttpResponse> AccountPages::loginPage(SiteRequest& request) {
    const auto name = request.playerName();
    co_return loginPageWith(request, http::status::ok,
                            name ? message(languageOf(request), "login.loggedInAs", {{"name", *name}}) : "");
}

asio::awaitable<HttpResponse> AccountPages::startSession(SiteRequest& request, const std::string& name) {
    // A new id at every login, so an id known before the login is worth nothing after it.
    const auto created = co_await database_.writeAccounts([&](store::SessionStore& accounts) {
        // The old session is removed inside the same writeAccounts call that creates the new one.
        if (request.sessionId) {
            sessions_.remove(accounts, *request.sessionId);
        }
        return sessions_.create(accounts, name);
    });
    // On failure no new cookie is set here, and the database's unavailable page is the answer.
    if (created.failure) {
        co_return database_.unavailable(request, *created.failure);
    }
    const std::string& id = *created.value;
    // 303 makes the browser fetch the garden with GET after the POST, so reloading the garden does
    // not send the form again.
    HttpResponse response = makeRedirect(http::status::see_other, "/garden/");
    response.set(http::field::set_cookie, sessionCookieFor(id, request.overHttps));
    co_return response;
}

std::string_view AccountPages::clientAddress(const SiteRequest& request) const {
    const std::string_view peer = request.peer.address;
    if (!trustForwardedFor_) {
        // Without trust in the proxy, the peer is used whatever headers the client sent.
        return peer;
    }
    // Each proxy appends the address it saw, to the list or as a header of its own; the last entry
    // of the last header is the trusted proxy's own view, any earlier one may be what the client
    // wrote.
    std::string_view forwarded;
    // Only the last X-Forwarded-For header is kept.
    for (auto [field, end] = request.message.equal_range("X-Forwarded-For"); field != end; ++field) {
        forwarded = field->value();
    }
    if (const auto comma = forwarded.rfind(','); comma != std::string_view::npos) {
        forwarded.remove_prefix(comma + 1);
    }
    const auto first = forwarded.find_first_not_of(" \t");
    forwarded = first == std::string_view::npos ? std::string_view() : forwarded.substr(first);
    forwarded = forwarded.substr(0, forwarded.find_last_not_of(" \t") + 1);
    // An absent, empty or blank header falls back to the peer. The view points into the request,
    // so it lives only as long as the request.
    return forwarded.empty() ? peer : forwarded;
}

HttpResponse AccountPages::tooManyAttempts(const SiteRequest& request,
                                           const accounts::AttemptRefusal& refused) {
    // The same count goes into the message's seconds and into Retry-After, so the page and the
    // header agree.
    const auto wait = refused.wait;
    HttpResponse response = loginPageWith(
        request, http::status::too_many_requests,
        message(languageOf(request), refused.byName ? "login.tooManyForName" : "login.tooManyFromAddress",
                {{"seconds", wait.count()}}));
    response.set(http::field::retry_after, std::to_string(wait.count()));
    return response;
}

namespace {

// Takes the response by value and gives it back with Retry-After set, so a freshly built page can
// be wrapped in one expression.
HttpResponse withRetryAfter(HttpResponse response, std::string_view seconds) {
    response.set(http::field::retry_after, seconds);
    return response;
}

constexpr std::string_view kBusyRetryAfter = "2";

}  // namespace

asio::awaitable<HttpResponse> AccountPages::logIn(SiteRequest& request) {
    // A name that cannot be normalized, an empty name and an empty password all give the same 400
    // message.
    const auto name = accounts::normalizedName(fieldOf(request.form, "name"));
    const std::string password(fieldOf(request.form, "password"));
    if (!name || name->empty() || password.empty()) {
        co_return loginPageWith(request, http::status::bad_request,
                                message(languageOf(request), "login.giveBoth"));
    }
    // An overlong name is refused before any attempt is counted or the database is touched.
    if (accounts::longerThanAnyName(*name)) {
        co_return loginPageWith(request, http::status::bad_request,
                                message(languageOf(request), "login.nameLong",
                                        {{"count", static_cast<std::int64_t>(accounts::kLongestName)}}));
    }
    // Every attempt counts, a right password as well: after a burst the password waits its turn.
    // This host's first line answers a flood from one address; the database, which counts the
    // attempts of every host, decides.
    const std::string_view address = clientAddress(request);
    // screen works without the database; a refusal here answers 429 without any write.
    if (const auto refused = attempts_.screen(address)) {
        co_return tooManyAttempts(request, *refused);
    }
    // The store is leased only to count the attempt and read the hash; the check itself runs on the
    // hashing threads.
    struct Counted {
        std::optional<accounts::AttemptRefusal> refused;
        std::optional<std::string> hash;
    };
    const auto stored = co_await database_.writeAccounts([&](store::AccountStore& accounts) {
        // take gets the name as well as the address. The hash is read only when take does not
        // refuse, so a refused attempt never reaches the name's hash.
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
        co_return tooManyAttempts(request, *stored.value->refused);
    }
    const std::optional<std::string>& hash = stored.value->hash;
    // run gives an empty result when the work was not done, and that is answered as busy with a
    // 503 and Retry-After 2.
    const auto matched = co_await hashing_.run([&] {
        if (!hash) {
            // An unknown name still spends one check on the password and gives false, the same
            // result as a wrong password for a real name.
            accounts::spendOneCheck(password);
            return false;
        }
        return accounts::passwordMatches(*hash, password);
    });
    if (!matched) {
        co_return withRetryAfter(loginPageWith(request, http::status::service_unavailable,
                                               message(languageOf(request), "login.busy")),
                                 kBusyRetryAfter);
    }
    if (!*matched) {
        // A wrong password and an unknown name get the same 401 page.
        co_return loginPageWith(request, http::status::unauthorized,
                                message(languageOf(request), "login.wrong"));
    }
    co_return co_await startSession(request, *name);
}

asio::awaitable<HttpResponse> AccountPages::signUp(SiteRequest& request) {
    const auto name = accounts::normalizedName(fieldOf(request.form, "name"));
    const std::string password(fieldOf(request.form, "password"));
    // signUp reports a name that fails normalization as not UTF-8, where logIn folds it into "give
    // both".
    if (!name) {
        co_return loginPageWith(request, http::status::bad_request,
                                message(languageOf(request), "login.notUtf8"));
    }
    if (auto problem = accounts::nameProblem(*name)) {
        co_return loginPageWith(request, http::status::bad_request,
                                message(languageOf(request), "login.nameRefused", {{"reason", *problem}}));
    }
    // Checked after the name, so when both are bad only the name's problem is shown.
    if (auto problem = passwordProblem(languageOf(request), password)) {
        co_return loginPageWith(request, http::status::bad_request, *problem);
    }
    const auto key = accounts::lookAlikeKey(*name);
    // The look-alike key can fail on its own, and that gets the same not-UTF-8 message.
    if (!key) {
        co_return loginPageWith(request, http::status::bad_request,
                                message(languageOf(request), "login.notUtf8"));
    }
    const std::string_view address = clientAddress(request);
    if (const auto refused = attempts_.screen(address)) {
        co_return tooManyAttempts(request, *refused);
    }
    // take gets no name here, only the address.
    const auto counted = co_await database_.writeAccounts(
        [&](store::AttemptLedger& ledger) { return attempts_.take(ledger, address, std::nullopt); });
    if (counted.failure) {
        co_return database_.unavailable(request, *counted.failure);
    }
    // The value is an optional refusal: present means refused.
    if (*counted.value) {
        co_return tooManyAttempts(request, **counted.value);
    }
    // The attempt is already counted, so a sign-up refused as busy still uses up one attempt.
    const auto hash = co_await hashing_.run([&] { return accounts::hashPassword(password); });
    if (!hash) {
        co_return withRetryAfter(loginPageWith(request, http::status::service_unavailable,
                                               message(languageOf(request), "login.busy")),
                                 kBusyRetryAfter);
    }
    // The store alone decides between taken, look-alike and created, in this third write, using
    // both the exact name and its look-alike key.
    const auto created = co_await database_.writeAccounts(
        [&](store::AccountBook& accounts) { return accounts.signUp(*name, *key, *hash, startingSilver_); });
    if (created.failure) {
        co_return database_.unavailable(request, *created.failure);
    }
    using Outcome = store::AccountBook::SignUpResult::Outcome;
    switch (created.value->outcome) {
        case Outcome::NameTaken:
            co_return loginPageWith(request, http::status::conflict,
                                    message(languageOf(request), "login.nameTaken", {{"name", *name}}));
        case Outcome::LooksAlike:
            co_return loginPageWith(
                request, http::status::conflict,
                message(languageOf(request), "login.nameLooksAlike",
                        {{"reason", accounts::lookAlikeMessage(*name, created.value->existing)}}));
        case Outcome::Created:
            break;
    }
    // A created account is logged in at once through the same session start as logIn.
    co_return co_await startSession(request, *name);
}

asio::awaitable<HttpResponse> AccountPages::logOut(SiteRequest& request) {
    // Without a session the database is not touched, but the expired cookie is still sent.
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
    // The expired cookie replaces the browser's session cookie, so the browser stops sending the
    // old id.
    response.set(http::field::set_cookie, expiredSessionCookie(request.overHttps));
    co_return response;
}

}  // namespace garden::web
