#pragma once

#include "web/http_types.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/thread_pool.hpp>

#include "accounts/attempt_limiter.h"
#include "accounts/login_limits.h"
#include "accounts/session_table.h"
#include "myhua/myhua.h"
#include "web/account_pages.h"
#include "web/game_pages.h"
#include "web/hashing_pool.h"
#include "web/metrics.h"
#include "web/operations_pages.h"
#include "web/public_origins.h"
#include "web/request_log.h"
#include "web/site_request.h"

namespace garden::web {

struct SiteSettings {
    std::string connectionString;          // what the application holds as dova_usermdb
    std::string readConnectionString;      // where the visits read, when given (ServeOptions)
    std::int64_t startingSilver = 100000;  // a new player's silver
    accounts::LoginLimits login;
    bool https = false;                      // see ServeOptions
    bool trustForwardedProto = false;        // see ServeOptions
    bool trustForwardedFor = false;          // see ServeOptions
    std::vector<std::string> publicOrigins;  // see ServeOptions
    // The operators' pages have an address of their own (--metrics-listen): the public one does not
    // serve /metrics and /hello.
    bool operatorsApart = false;
};

// The site's router: finds a request's page, refuses what no page may take (an unknown path, a
// method the page does not answer, a form from another site, a malformed query or form), decodes
// the rest into a SiteRequest, reads the session for a page that needs it, and hands it to the page:
// AccountPages, GamePages or OperationsPages, which it builds from the settings and owns.
class GardenSite final : public RequestHandler {
  public:
    GardenSite(const SiteSettings& settings, ComponentServices services,
               boost::asio::thread_pool& databasePool, accounts::SessionTable& sessions, Metrics& metrics,
               RequestLog& log);
    // The writes still queued run while the pages they belong to are alive.
    ~GardenSite() override { database_.closeWriter(); }
    GardenSite(const GardenSite&) = delete;
    GardenSite& operator=(const GardenSite&) = delete;

    boost::asio::awaitable<HttpResponse> handle(HttpRequest message, Peer peer) override;
    std::string_view pageName(const HttpRequest& request) const override;

    // The handler for the operators' own address: /metrics, /hello and /healthz, whatever the Host,
    // and 404 for every other page.
    RequestHandler& operatorsPort() { return operatorsPort_; }

  private:
    struct Route;
    static const Route* findRoute(std::string_view path);

    // Which address a request came in on.
    enum class Port { Public, Operators };
    class OperatorsPort final : public RequestHandler {
      public:
        explicit OperatorsPort(GardenSite& site) : site_(site) {}
        boost::asio::awaitable<HttpResponse> handle(HttpRequest message, Peer peer) override {
            return site_.serve(std::move(message), std::move(peer), Port::Operators);
        }
        std::string_view pageName(const HttpRequest& request) const override {
            return site_.pageName(request);
        }

      private:
        GardenSite& site_;
    };
    boost::asio::awaitable<HttpResponse> serve(HttpRequest message, Peer peer, Port port);
    // A 404 page when the route is not served on the address the request came in on.
    std::optional<HttpResponse> refuseOtherPort(const SiteRequest& request, const Route& route,
                                                Port port) const;

    // Whether the browser reached this request over HTTPS, as the settings tell.
    bool overHttps(const HttpRequest& request) const;
    // A 421 page when the site's own names are given and the request's Host is none of them.
    std::optional<HttpResponse> refuseOtherHost(const SiteRequest& request) const;
    // A 403 page when a form was posted from a page of another site; nothing when it may go on.
    std::optional<HttpResponse> refuseForeignPost(const SiteRequest& request) const;
    // Decodes the query and, for a POST, the form; the refusal when either is malformed.
    static std::optional<HttpResponse> decodeFields(SiteRequest& request, std::string_view query);
    // Reads the session of the cookie for a page that reads it before it runs; the 503 when the
    // database failed.
    boost::asio::awaitable<std::optional<HttpResponse>> readSession(SiteRequest& request, const Route& route);

    bool https_;
    bool trustForwardedProto_;
    bool operatorsApart_;
    OperatorsPort operatorsPort_{*this};
    PublicOrigins publicOrigins_;
    accounts::SessionTable& sessions_;
    SiteDatabase database_;
    AccountPages accounts_;
    GamePages game_;
    OperationsPages operations_;
};

}  // namespace garden::web
