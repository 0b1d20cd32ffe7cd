// The game's pages: the player's garden page and the request page show.asp it loads in its hidden
// iframe (the component's dud), the visit page and its request page look.asp (the component's show),
// and the purse.

#include <boost/json.hpp>

#include "accounts/player_names.h"
#include "myhua/purse.h"
#include "web/component_page.h"
#include "web/garden_site.h"
#include "web/page_assets.h"
#include "web/site_visit.h"
#include "web/trouble_pages.h"

namespace garden::web {

namespace asio = boost::asio;

namespace {

HttpResponse jsonResponse(http::status status, const boost::json::object& body) {
    return makeResponse(status, boost::json::serialize(body), "application/json");
}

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

asio::awaitable<HttpResponse> GardenSite::gardenPage(Visit& visit) {
    if (visit.path == "/garden") {
        co_return makeRedirect(http::status::moved_permanently, "/garden/");
    }
    const auto name = visit.playerName();
    if (!name) {
        co_return makeRedirect(http::status::found, std::string(kSessionEnded));
    }
    co_return assetPage("garden.html", {{"player", *name}});
}

asio::awaitable<HttpResponse> GardenSite::gardenRequestPage(Visit& visit) {
    co_return co_await onDatabasePool([&]() -> HttpResponse {
        if (auto unavailable = readSessionHere(visit)) {
            return std::move(*unavailable);
        }
        // The garden's request page belongs to a logged-in player; without a session it sends the
        // browser to the page that says the session has ended, as the visit does.
        const auto name = visit.playerName();
        if (!name) {
            return makeRedirect(http::status::found, resolveLocation(visit.target, "../error.asp?id=440"));
        }
        ComponentCall call{page_recording::PageOperation::Dud,
                           visit.target,
                           std::move(visit.form),
                           std::move(visit.query),
                           name,
                           settings_.connectionString,
                           visit.requestId()};
        return runComponentPage(services_, call, metrics_, log_);
    });
}

asio::awaitable<HttpResponse> GardenSite::visitPage(Visit& visit) {
    const auto name = visit.playerName();
    if (!name) {
        co_return makeRedirect(http::status::found, std::string(kSessionEnded));
    }
    co_return assetPage("visit.html", {{"player", *name}});
}

asio::awaitable<HttpResponse> GardenSite::visitRequestPage(Visit& visit) {
    co_return co_await onDatabasePool([&]() -> HttpResponse {
        if (auto unavailable = readSessionHere(visit)) {
            return std::move(*unavailable);
        }
        // The component itself sends a visitor without a session away.
        ComponentCall call{page_recording::PageOperation::Show,
                           visit.target,
                           std::move(visit.form),
                           std::move(visit.query),
                           visit.playerName(),
                           settings_.connectionString,
                           visit.requestId()};
        return runComponentPage(services_, call, metrics_, log_);
    });
}

asio::awaitable<HttpResponse> GardenSite::purse(Visit& visit) {
    const auto name = visit.playerName();
    if (!name) {
        co_return jsonResponse(http::status::unauthorized,
                               {{"error", "The session has ended: log in again."}});
    }
    const auto found =
        co_await withAccounts([&](store::PurseReader& accounts) { return accounts.purse(*name); });
    if (found.failure) {
        reportDatabaseFailure(visit, *found.failure);
        co_return unavailableJson(visit.requestId());
    }
    if (!*found.value) {
        co_return jsonResponse(http::status::not_found, {{"error", "There is no player named " + *name +
                                                                       ": log in again or sign up."}});
    }
    const store::PurseReader::Purse& columns = **found.value;
    const Purse purse = readPurse(columns.silver, columns.member, columns.level, columns.items);
    co_return jsonResponse(http::status::ok, purseJson(*name, purse));
}

}  // namespace garden::web
