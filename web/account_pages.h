#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "accounts/login_attempts.h"
#include "accounts/login_limits.h"
#include "accounts/session_table.h"
#include "web/hashing_pool.h"
#include "web/http_types.h"
#include "web/site_request.h"

namespace garden::web {

// The account pages: the home page's redirect, the login page, logging in, signing up and logging
// out, with the rules for a new player's name and password and the limits on login attempts.
// Password checks run on hashing threads of their own, account work on the database pool.
class AccountPages {
  public:
    // startingSilver: a new player's silver. trustForwardedFor: whether the last X-Forwarded-For
    // entry, rather than the connection's peer, is the address whose attempts are counted.
    AccountPages(std::int64_t startingSilver, const accounts::LoginLimits& limits, bool trustForwardedFor,
                 SiteDatabase& database, accounts::SessionTable& sessions);

    boost::asio::awaitable<HttpResponse> home(SiteRequest& request);
    boost::asio::awaitable<HttpResponse> loginPage(SiteRequest& request);
    boost::asio::awaitable<HttpResponse> logIn(SiteRequest& request);
    boost::asio::awaitable<HttpResponse> signUp(SiteRequest& request);
    boost::asio::awaitable<HttpResponse> logOut(SiteRequest& request);

  private:
    // The login page in the request's language with a message (already in that language).
    static HttpResponse loginPageWith(const SiteRequest& request, http::status status,
                                      std::string_view message);
    // A new session for the player (ending the one the request had), and the redirect to the garden.
    boost::asio::awaitable<HttpResponse> startSession(SiteRequest& request, const std::string& name);
    // The address the request came from: the connection's peer, or behind a trusted proxy the
    // address that proxy saw.
    std::string_view clientAddress(const SiteRequest& request) const;
    // The 429 page for a refused attempt.
    static HttpResponse tooManyAttempts(const SiteRequest& request, const accounts::AttemptRefusal& refused);

    std::int64_t startingSilver_;
    bool trustForwardedFor_;
    SiteDatabase& database_;
    accounts::SessionTable& sessions_;
    accounts::LoginAttempts attempts_;
    HashingPool hashing_;
};

}  // namespace garden::web
