#pragma once

#include "web/http_types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/thread_pool.hpp>

#include "myhua/myhua.h"
#include "store/account_store.h"
#include "web/lease_pool.h"
#include "web/login_guard.h"
#include "web/metrics.h"
#include "web/request_log.h"
#include "web/session_table.h"
#include "web/url_encoding.h"

namespace garden::web {

struct SiteSettings {
    std::string connectionString;          // what the application holds as dova_usermdb
    std::int64_t startingSilver = 100000;  // a new player's silver
    LoginLimits login;
    bool https = false;                // see ServeOptions
    bool trustForwardedProto = false;  // see ServeOptions
    bool trustForwardedFor = false;    // see ServeOptions
};

// The game's pages around the component: accounts, the garden page and its request page, the visit,
// the error page, health and metrics. Component calls and account work run on the database
// pool; everything else is answered on the I/O thread.
//
// garden_site.cpp routes a request and decodes it into a Visit; account_pages.cpp, game_pages.cpp
// and operations_pages.cpp answer it.
class GardenSite final : public RequestHandler {
  public:
    GardenSite(SiteSettings settings, ComponentServices services, boost::asio::thread_pool& databasePool,
               SessionTable& sessions, Metrics& metrics, RequestLog& log);

    boost::asio::awaitable<HttpResponse> handle(HttpRequest request, Peer peer) override;
    std::string_view pageName(const HttpRequest& request) const override;

  private:
    // What a handler is given: the request, its path, query fields, session and form.
    struct Visit;
    using Handler = boost::asio::awaitable<HttpResponse> (GardenSite::*)(Visit&);
    struct Route;
    static const Route* findRoute(std::string_view path);

    boost::asio::awaitable<HttpResponse> home(Visit& visit);
    boost::asio::awaitable<HttpResponse> loginPage(Visit& visit);
    boost::asio::awaitable<HttpResponse> logIn(Visit& visit);
    boost::asio::awaitable<HttpResponse> signUp(Visit& visit);
    boost::asio::awaitable<HttpResponse> logOut(Visit& visit);
    boost::asio::awaitable<HttpResponse> gardenPage(Visit& visit);
    boost::asio::awaitable<HttpResponse> gardenRequestPage(Visit& visit);
    boost::asio::awaitable<HttpResponse> visitPage(Visit& visit);
    boost::asio::awaitable<HttpResponse> visitRequestPage(Visit& visit);
    boost::asio::awaitable<HttpResponse> purse(Visit& visit);
    boost::asio::awaitable<HttpResponse> errorPage(Visit& visit);
    boost::asio::awaitable<HttpResponse> health(Visit& visit);
    boost::asio::awaitable<HttpResponse> metricsPage(Visit& visit);
    boost::asio::awaitable<HttpResponse> hello(Visit& visit);
    boost::asio::awaitable<HttpResponse> staticFile(Visit& visit);

    HttpResponse loginPageWith(http::status status, std::string_view message);
    // A new session for the player (ending the one the visit had), and the redirect to the garden.
    boost::asio::awaitable<HttpResponse> startSession(Visit& visit, const std::string& name);
    // Whether the browser reached this request over HTTPS, as the settings tell.
    bool overHttps(const Visit& visit) const;
    // The address the request came from: the connection's peer, or behind a trusted proxy the
    // address that proxy saw.
    std::string_view clientAddress(const Visit& visit) const;
    // A 403 page when a form was posted from a page of another site; nothing when it may go on.
    std::optional<HttpResponse> refuseForeignPost(const Visit& visit) const;
    // A 429 page when the address (and the name, when given) has used its attempts; nothing otherwise.
    std::optional<HttpResponse> refuseTooManyAttempts(const Visit& visit, const std::string* name);
    // Runs blocking work on the database pool and comes back when it is done.
    template <class Work>
    boost::asio::awaitable<std::invoke_result_t<Work&>> onDatabasePool(Work work);
    // What work on the account store gave: its result, or the failure that stopped it.
    template <class T>
    struct AccountAttempt;
    // Runs work(AccountStore&) on the database pool with a pooled account store; a store whose work
    // failed is dropped rather than reused.
    template <class Work>
    boost::asio::awaitable<AccountAttempt<std::invoke_result_t<Work&, store::AccountStore&>>> withAccounts(
        Work work);
    // The same, on the calling thread: for work that is on the database pool already.
    template <class Work>
    AccountAttempt<std::invoke_result_t<Work&, store::AccountStore&>> accountsHere(Work& work);
    // On the database pool, for a page whose session is read in the same job as its component:
    // reads the visit's session; the 503 page when the database failed, nothing when all went well.
    std::optional<HttpResponse> readSessionHere(Visit& visit);
    // Logs the failure under the visit's request id and counts it.
    void reportDatabaseFailure(Visit& visit, const Failure& failure);
    // Reports the failure and gives the 503 page.
    HttpResponse databaseUnavailable(Visit& visit, const Failure& failure);

    SiteSettings settings_;
    ComponentServices services_;
    boost::asio::thread_pool& databasePool_;
    SessionTable& sessions_;
    Metrics& metrics_;
    RequestLog& log_;
    LeasePool<store::AccountStore> accounts_;
    AttemptLimiter attemptsByName_;
    AttemptLimiter attemptsByAddress_;
    HashingPool hashing_;
};

}  // namespace garden::web
