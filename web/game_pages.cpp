/*
 * Serves the garden and visit pages, the component request pages behind them and the player's
 * purse as JSON. The garden and visit pages are assets filled in with the session's player name,
 * and they redirect to the session-ended page when there is no session. gardenRequestPage reads
 * the session and runs the component inside the database writer, lending the component the
 * writer's connection when there is one. visitRequestPage does the same work on the pool and
 * leaves a missing session to the component. purse reads the player's purse columns, shapes them
 * with readPurse and answers them as JSON.
 */
#include "web/game_pages.h"

#include <boost/json.hpp>

#include "accounts/player_names.h"
#include "myhua/purse.h"
#include "web/component_page.h"
#include "web/page_assets.h"
#include "web/trouble_pages.h"

namespace garden::web {

namespace asio = boost::asio;

namespace {

HttpResponse jsonResponse(http::status status, const boost::json::object& body) {
    return makeResponse(status, boost::json::serialize(body), "application/json");
}

// Example: {"name":"rose","silver":120,"member":true,"items":[{"name":"seed","quantity":3}]}.
boost::json::object purseJson(const std::string& name, const Purse& purse) {
    boost::json::array items;
    for (const ItemEntry& item : purse.items) {
        // The item list is text another program may have written: bytes that are not UTF-8 become
        // U+FFFD, so that the answer stays JSON and the item stays countable.
        items.push_back(
            boost::json::object{{"name", accounts::validUtf8(item.name)}, {"quantity", item.quantity}});
    }
    return {{"name", name},
            {"silver", purse.silver ? boost::json::value(*purse.silver) : boost::json::value(nullptr)},
            {"member", purse.member},
            {"items", std::move(items)}};
}

}  // namespace

GamePages::GamePages(std::string connectionString, ComponentServices services, SiteDatabase& database,
                     accounts::SessionTable& sessions, Metrics& metrics, RequestLog& log)
    : connectionString_(std::move(connectionString)),
      services_(std::move(services)),
      database_(database),
      sessions_(sessions),
      metrics_(metrics),
      log_(log) {}

asio::awaitable<HttpResponse> GamePages::gardenPage(SiteRequest& request) {
    // Only the bare path is redirected, with a 301, so that relative links in the page resolve
    // under /garden/.
    if (request.path == "/garden") {
        co_return makeRedirect(http::status::moved_permanently, "/garden/");
    }
    const auto name = request.playerName();
    if (!name) {
        co_return makeRedirect(http::status::found, std::string(kSessionEnded));
    }
    co_return assetPage("garden.html", {{"player", *name}}, http::status::ok,
                        requestLanguage(request.message));
}

asio::awaitable<HttpResponse> GamePages::gardenRequestPage(SiteRequest& request) {
    // A write: the session and the component's request run in the database's writer, both on its
    // connection, and the answer waits for the commit.
    auto work = [&](store::AccountStore& accounts, EngineConnection* writing) -> HttpResponse {
        // The session is read with the writer's store, so the player name checked below comes from
        // the same connection that the component then writes through.
        if (const auto failure = SiteDatabase::readSessionWith(request, sessions_, accounts)) {
            return database_.unavailable(request, *failure);
        }
        // The garden's request page belongs to a logged-in player; without a session it sends the
        // browser to the page that says the session has ended, as the visit does.
        const auto name = request.playerName();
        if (!name) {
            // The path is resolved against the request target; for a target of /garden/x it
            // becomes /error.asp?id=440.
            return makeRedirect(http::status::found, resolveLocation(request.target, "../error.asp?id=440"));
        }
        // form and query are moved into the call, so they are empty on the request from here on.
        ComponentCall call{page_recording::PageOperation::Dud,
                           request.target,
                           std::move(request.form),
                           std::move(request.query),
                           name,
                           connectionString_,
                           request.requestId()};
        // Without a connection from the writer, the component uses its own services. Otherwise a
        // copy of the services is lent that connection, so the component's work is part of the
        // same commit.
        if (writing == nullptr) {
            return runComponentPage(services_, call, metrics_, log_);
        }
        ComponentServices lent = services_;
        lent.store = std::make_shared<store::LendingEngines>(*writing);
        return runComponentPage(lent, call, metrics_, log_);
    };
    // The second callable turns a failure of the writer itself into the unavailable page.
    co_return co_await database_.onWriter(
        work, [&](const Failure& failure) { return database_.unavailable(request, failure); });
}

asio::awaitable<HttpResponse> GamePages::visitPage(SiteRequest& request) {
    const auto name = request.playerName();
    if (!name) {
        co_return makeRedirect(http::status::found, std::string(kSessionEnded));
    }
    co_return assetPage("visit.html", {{"player", *name}}, http::status::ok,
                        requestLanguage(request.message));
}

asio::awaitable<HttpResponse> GamePages::visitRequestPage(SiteRequest& request) {
    co_return co_await database_.onPool([&]() -> HttpResponse {
        // A read: the visit runs on the pool, not the writer, and its session is read on that same
        // pool thread.
        if (const auto failure = database_.readVisitorSessionHere(request, sessions_)) {
            return database_.unavailable(request, *failure);
        }
        // The component itself sends a visitor without a session away.
        ComponentCall call{page_recording::PageOperation::Show,
                           request.target,
                           std::move(request.form),
                           std::move(request.query),
                           request.playerName(),
                           connectionString_,
                           request.requestId()};
        return runComponentPage(services_, call, metrics_, log_);
    });
}

asio::awaitable<HttpResponse> GamePages::purse(SiteRequest& request) {
    const auto name = request.playerName();
    if (!name) {
        // A missing session gets a JSON 401 rather than a redirect, as every answer here is JSON.
        co_return jsonResponse(http::status::unauthorized,
                               {{"error", "The session has ended: log in again."}});
    }
    const auto found =
        co_await database_.withAccounts([&](store::PurseReader& accounts) { return accounts.purse(*name); });
    if (found.failure) {
        // The failure goes to the log, and the answer is the JSON form of the unavailable page.
        database_.reportFailure(request, *found.failure);
        co_return unavailableJson(request.requestId());
    }
    // An empty purse means the store has no row for the session's name.
    if (!*found.value) {
        co_return jsonResponse(http::status::not_found, {{"error", "There is no player named " + *name +
                                                                       ": log in again or sign up."}});
    }
    const store::PurseReader::Purse& columns = **found.value;
    const Purse purse = readPurse(columns.silver, columns.member, columns.level, columns.items);
    co_return jsonResponse(http::status::ok, purseJson(*name, purse));
}

}  // namespace garden::web
