#pragma once

#include "accounts/session_table.h"
#include "web/http_types.h"
#include "web/metrics.h"
#include "web/site_request.h"

namespace garden::web {

// The pages for operators and for browsers' housekeeping: health, metrics, hello, the error page
// and the static files.
class OperationsPages {
  public:
    OperationsPages(SiteDatabase& database, accounts::SessionTable& sessions, Metrics& metrics);

    boost::asio::awaitable<HttpResponse> errorPage(SiteRequest& request);
    // 200 "ok" when every table a game request or a login needs can be read, 503 otherwise.
    boost::asio::awaitable<HttpResponse> health(SiteRequest& request);
    // The metrics in Prometheus' text format, with the count of live sessions.
    boost::asio::awaitable<HttpResponse> metricsPage(SiteRequest& request);
    boost::asio::awaitable<HttpResponse> hello(SiteRequest& request);
    // The site's own files (web/pages): /static/NAME, /favicon.ico and /robots.txt.
    boost::asio::awaitable<HttpResponse> staticFile(SiteRequest& request);

  private:
    SiteDatabase& database_;
    accounts::SessionTable& sessions_;
    Metrics& metrics_;
};

}  // namespace garden::web
