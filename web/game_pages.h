#pragma once

#include <optional>
#include <string>

#include "accounts/session_table.h"
#include "myhua/myhua.h"
#include "web/http_types.h"
#include "web/metrics.h"
#include "web/request_log.h"
#include "web/site_request.h"

namespace garden::web {

// The game's pages: the player's garden page and the request page show.asp it loads in its hidden
// iframe (the component's dud), the visit page and its request page look.asp (the component's
// show), and the purse. A request page reads its session and runs the component in one job on the
// database pool.
class GamePages {
  public:
    // connectionString: what the application holds as dova_usermdb; services: what each component
    // is given (the store and the random numbers).
    GamePages(std::string connectionString, ComponentServices services, SiteDatabase& database,
              accounts::SessionTable& sessions, Metrics& metrics, RequestLog& log);

    boost::asio::awaitable<HttpResponse> gardenPage(SiteRequest& request);
    boost::asio::awaitable<HttpResponse> gardenRequestPage(SiteRequest& request);
    boost::asio::awaitable<HttpResponse> visitPage(SiteRequest& request);
    boost::asio::awaitable<HttpResponse> visitRequestPage(SiteRequest& request);
    boost::asio::awaitable<HttpResponse> purse(SiteRequest& request);

  private:
    std::string connectionString_;
    ComponentServices services_;
    SiteDatabase& database_;
    accounts::SessionTable& sessions_;
    Metrics& metrics_;
    RequestLog& log_;
};

}  // namespace garden::web
