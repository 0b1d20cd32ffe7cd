/*
 * Handlers for the site's operational endpoints: an error page, a health check, the metrics text,
 * a greeting and static files. Health and metrics run their work on the accounts database through
 * withAccounts, check the result's failure and report it against the request. Static files and the
 * error page come from the embedded page assets.
 */
#include "web/operations_pages.h"

#include "web/page_assets.h"

namespace garden::web {

namespace asio = boost::asio;

OperationsPages::OperationsPages(SiteDatabase& database, accounts::SessionTable& sessions, Metrics& metrics)
    : database_(database), sessions_(sessions), metrics_(metrics) {}

asio::awaitable<HttpResponse> OperationsPages::errorPage(SiteRequest& request) {
    // The error.html asset is served with 200 in the request's language.
    co_return assetPage("error.html", {}, http::status::ok, requestLanguage(request.message));
}

asio::awaitable<HttpResponse> OperationsPages::health(SiteRequest& request) {
    // One cheap statement that reads no row of every table a game request or a login needs: a
    // host whose player table (or one of its columns) is gone is as broken as one without a database.
    const auto read = co_await database_.withAccounts([](store::HealthProbe& probe) {
        probe.readEveryTable();
        return true;
    });
    if (read.failure) {
        database_.reportFailure(request, *read.failure);
        // A failed probe answers 503 and points to the log by request id instead of giving the
        // database error.
        HttpResponse response = makeResponse(http::status::service_unavailable,
                                             "unavailable: the player database cannot be read (request id " +
                                                 request.requestId() + " in the log)\n",
                                             "text/plain; charset=utf-8");
        co_return response;
    }
    co_return makeResponse(http::status::ok, "ok\n", "text/plain; charset=utf-8");
}

asio::awaitable<HttpResponse> OperationsPages::metricsPage(SiteRequest& request) {
    const auto live = co_await database_.withAccounts(
        [&](store::SessionStore& accounts) { return sessions_.live(accounts); });
    if (live.failure) {
        database_.reportFailure(request, *live.failure);
    }
    // Without the database the session count is unknown: -1, and the other counters still show.
    co_return makeResponse(http::status::ok, metrics_.render(live.value.value_or(-1)),
                           "text/plain; version=0.0.4");
}

asio::awaitable<HttpResponse> OperationsPages::hello(SiteRequest&) {
    co_return makeResponse(http::status::ok, "Hello, world\n", "text/plain; charset=utf-8");
}

asio::awaitable<HttpResponse> OperationsPages::staticFile(SiteRequest& request) {
    std::string_view name = request.path;
    // "/static/garden.css" becomes "garden.css"; any other path loses only its first character, so
    // "/favicon.ico" becomes "favicon.ico".
    name.remove_prefix(name.starts_with("/static/") ? 8 : 1);
    const bool servable = name.ends_with(".css") || name.ends_with(".js") || name.ends_with(".svg") ||
                          name.ends_with(".png") || name.ends_with(".ico") || name.ends_with(".txt");
    // Names holding a slash or lacking a listed extension are never looked up, so "/static/a/b.js"
    // and the catalogs' JSON files both give 404.
    auto asset = servable && name.find('/') == std::string_view::npos ? pageAsset(name) : std::nullopt;
    if (!asset) {
        // A placeholder message page, redrawn in the request's language before it is sent.
        co_return makeMessagePage(http::status::not_found, "Not found",
                                  "There is no file " + std::string(name) + " in this garden.");
    }
    HttpResponse response = makeResponse(http::status::ok, std::string(asset->content), asset->contentType);
    // no-cache lets browsers keep the file but makes them revalidate it before each use.
    response.set(http::field::cache_control, "no-cache");
    co_return response;
}

}  // namespace garden::web
