#include "web/garden_site.h"

#include <unicode/utf8.h>

#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json.hpp>

#include "web/component_page.h"
#include "web/page_assets.h"
#include "web/passwords.h"
#include "myhua/frame/failure.h"
#include "myhua/frame/text_split.h"
#include "myhua/garden/member_flag.h"
#include "myhua/itemlist/item_list.h"
#include "store/engines.h"

namespace garden::web {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kSessionEnded = "/error.asp?id=440";
constexpr std::size_t kLongestName = 40;  // code points
constexpr std::size_t kShortestPassword = 8;
constexpr std::size_t kLongestPassword = 1024;

std::string_view fieldOf(const Fields& fields, std::string_view name) {
    for (const auto& [key, value] : fields) {
        if (key == name) {
            return value;
        }
    }
    return {};
}

// Why a name cannot be a new player's name, or nothing when it can.
std::optional<std::string> nameProblem(std::string_view name) {
    if (name.empty()) {
        return "Choose a name for your player.";
    }
    if (name.front() == ' ' || name.back() == ' ') {
        return "A name cannot begin or end with a blank.";
    }
    std::size_t codePoints = 0;
    const auto* s = reinterpret_cast<const std::uint8_t*>(name.data());
    const auto length = static_cast<std::int32_t>(name.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || c == 0x2028 || c == 0x2029) {
            return "A name cannot hold control characters or line breaks.";
        }
        ++codePoints;
    }
    if (codePoints > kLongestName) {
        return "A name has at most " + std::to_string(kLongestName) + " characters.";
    }
    return std::nullopt;
}

std::optional<std::string> passwordProblem(std::string_view password) {
    if (password.size() < kShortestPassword) {
        return "A password has at least " + std::to_string(kShortestPassword) + " characters.";
    }
    if (password.size() > kLongestPassword) {
        return "A password has at most " + std::to_string(kLongestPassword) + " bytes.";
    }
    return std::nullopt;
}

HttpResponse pageFrom(std::string_view file, const std::map<std::string, std::string>& values,
                      http::status status = http::status::ok) {
    auto asset = pageAsset(file);
    if (!asset) {
        return makeMessagePage(http::status::internal_server_error, "Missing page",
                               "The server was built without its page " + std::string(file) + ".");
    }
    HttpResponse response = makeResponse(status, fillPage(asset->content, values), asset->contentType);
    response.set(http::field::x_frame_options, "SAMEORIGIN");
    return response;
}

HttpResponse databaseUnavailable(Metrics& metrics, const Failure& failure) {
    metrics.countDatabaseFailure();
    return makeMessagePage(
        http::status::service_unavailable, "The player database is not available",
        failure.description + " Try again in a moment; if it persists, tell the operator.");
}

boost::json::array itemsOf(const Value& itemList) {
    boost::json::array items;
    if (itemList.isNull() || itemList.isEmpty()) {
        return items;
    }
    for (const std::string& element : splitAt(itemList.toText(), ';')) {
        if (element.empty()) {
            continue;
        }
        try {
            const ItemEntry entry = readItemEntry(element);
            items.push_back(boost::json::object{{"name", entry.name}, {"quantity", entry.quantity}});
        } catch (const Failure&) {
            // An entry the merge could not read either is left out of the display.
        }
    }
    return items;
}

}  // namespace

struct GardenSite::Visit {
    HttpRequest request;
    std::string target;
    std::string path;
    Fields query;
    Fields form;
    std::optional<std::string> sessionId;
    std::optional<SessionTable::Values> session;

    std::optional<std::string> playerName() const {
        if (!session) {
            return std::nullopt;
        }
        auto it = session->find("dova_name");
        if (it == session->end() || it->second.empty()) {
            return std::nullopt;
        }
        return it->second;
    }
};

struct GardenSite::Route {
    std::string_view path;
    std::string_view name;
    Handler get;
    Handler post;
    bool prefix = false;
};

const GardenSite::Route* GardenSite::findRoute(std::string_view path) {
    static const std::array<Route, 17> routes = {{
        {"/", "home", &GardenSite::home, nullptr},
        {"/login", "login", &GardenSite::loginPage, &GardenSite::logIn},
        {"/signup", "signup", &GardenSite::loginPage, &GardenSite::signUp},
        {"/logout", "logout", nullptr, &GardenSite::logOut},
        {"/garden", "garden", &GardenSite::gardenPage, nullptr},
        {"/garden/", "garden", &GardenSite::gardenPage, nullptr},
        {"/garden/show.asp", "show.asp", &GardenSite::gardenFrame, &GardenSite::gardenFrame},
        {"/garden/visit", "visit", &GardenSite::visitPage, nullptr},
        {"/garden/look.asp", "look.asp", &GardenSite::visitFrame, nullptr},
        {"/garden/purse", "purse", &GardenSite::purse, nullptr},
        {"/error.asp", "error.asp", &GardenSite::errorPage, nullptr},
        {"/healthz", "healthz", &GardenSite::health, nullptr},
        {"/metrics", "metrics", &GardenSite::metricsPage, nullptr},
        {"/hello", "hello", &GardenSite::hello, nullptr},
        {"/static/", "static", &GardenSite::staticFile, nullptr, true},
        {"/favicon.ico", "static", &GardenSite::staticFile, nullptr},
        {"/robots.txt", "static", &GardenSite::staticFile, nullptr},
    }};
    for (const Route& route : routes) {
        if (route.prefix ? path.starts_with(route.path) : path == route.path) {
            return &route;
        }
    }
    return nullptr;
}

GardenSite::GardenSite(SiteSettings settings, ComponentServices services, asio::thread_pool& databasePool,
                       SessionTable& sessions, Metrics& metrics)
    : settings_(std::move(settings)),
      services_(std::move(services)),
      databasePool_(databasePool),
      sessions_(sessions),
      metrics_(metrics),
      accounts_([connection = settings_.connectionString] {
          return store::openAccountStore(connection, /*create=*/false);
      }) {}

template <class Work>
asio::awaitable<std::invoke_result_t<Work&>> GardenSite::onDatabasePool(Work work) {
    using Result = std::invoke_result_t<Work&>;
    co_return co_await asio::co_spawn(
        databasePool_, [&work]() -> asio::awaitable<Result> { co_return work(); }, asio::use_awaitable);
}

std::string_view GardenSite::pageName(const HttpRequest& request) const {
    const std::string_view target = request.target();
    const Route* route = findRoute(target.substr(0, target.find('?')));
    return route != nullptr ? route->name : "other";
}

asio::awaitable<HttpResponse> GardenSite::handle(HttpRequest request) {
    Visit visit;
    visit.request = std::move(request);
    visit.target = std::string(visit.request.target());
    auto target = splitTarget(visit.target);
    if (!target) {
        co_return makeMessagePage(http::status::bad_request, "Bad request",
                                  "The address is not valid: check its percent escapes.");
    }
    visit.path = std::move(target->path);
    const Route* route = findRoute(visit.path);
    if (route == nullptr) {
        co_return makeMessagePage(http::status::not_found, "Not found",
                                  "There is no page at " + visit.path + " in this garden.");
    }
    const auto method = visit.request.method();
    const Handler handler = method == http::verb::get    ? route->get
                            : method == http::verb::post ? route->post
                                                         : nullptr;
    if (handler == nullptr) {
        std::string allow = route->get != nullptr ? "GET" : "";
        if (route->post != nullptr) {
            allow += allow.empty() ? "POST" : ", POST";
        }
        HttpResponse response = makeMessagePage(http::status::method_not_allowed, "Method not allowed",
                                                "The page " + visit.path + " answers " + allow + " only.");
        response.set(http::field::allow, allow);
        co_return response;
    }
    auto query = decodeUrlEncoded(target->query);
    if (!query) {
        co_return makeMessagePage(http::status::bad_request, "Bad request",
                                  "The query string is malformed: a percent escape is broken or the text is "
                                  "not UTF-8.");
    }
    visit.query = std::move(*query);
    if (method == http::verb::post) {
        const std::string_view type = visit.request[http::field::content_type];
        if (!visit.request.body().empty() &&
            type.substr(0, type.find(';')) != "application/x-www-form-urlencoded") {
            co_return makeMessagePage(http::status::unsupported_media_type, "Unsupported form",
                                      "Send the form as application/x-www-form-urlencoded.");
        }
        auto form = decodeUrlEncoded(visit.request.body());
        if (!form) {
            co_return makeMessagePage(http::status::bad_request, "Bad request",
                                      "The form is malformed: a percent escape is broken or the text is not "
                                      "UTF-8.");
        }
        visit.form = std::move(*form);
    }
    if (auto cookie = cookieValue(visit.request[http::field::cookie], SessionTable::kCookieName)) {
        visit.sessionId = std::string(*cookie);
        visit.session = sessions_.find(*cookie);
    }
    co_return co_await (this->*handler)(visit);
}

asio::awaitable<HttpResponse> GardenSite::home(Visit& visit) {
    co_return makeRedirect(http::status::found, visit.playerName() ? "/garden/" : "/login");
}

HttpResponse GardenSite::loginPageWith(http::status status, std::string_view message) {
    return pageFrom("login.html", {{"message", std::string(message)}}, status);
}

asio::awaitable<HttpResponse> GardenSite::loginPage(Visit& visit) {
    const auto name = visit.playerName();
    co_return loginPageWith(http::status::ok, name ? "You are logged in as " + *name + "." : "");
}

HttpResponse GardenSite::startSession(Visit& visit, const std::string& name) {
    // A new id at every login, so an id known before the login is worth nothing after it.
    if (visit.sessionId) {
        sessions_.remove(*visit.sessionId);
    }
    const std::string id = sessions_.create({{"dova_name", name}});
    HttpResponse response = makeRedirect(http::status::see_other, "/garden/");
    response.set(http::field::set_cookie, SessionTable::cookieFor(id));
    return response;
}

asio::awaitable<HttpResponse> GardenSite::logIn(Visit& visit) {
    const std::string name(fieldOf(visit.form, "name"));
    const std::string password(fieldOf(visit.form, "password"));
    if (name.empty() || password.empty()) {
        co_return loginPageWith(http::status::bad_request, "Give your name and your password to log in.");
    }
    enum class Outcome { Match, NoMatch };
    std::optional<Failure> failure;
    const Outcome outcome = co_await onDatabasePool([&] {
        try {
            auto accounts = accounts_.lease();
            const auto hash = accounts->passwordHash(name);
            if (!hash) {
                spendOneCheck(password);
                return Outcome::NoMatch;
            }
            return passwordMatches(*hash, password) ? Outcome::Match : Outcome::NoMatch;
        } catch (const Failure& f) {
            failure = f;
            return Outcome::NoMatch;
        }
    });
    if (failure) {
        co_return databaseUnavailable(metrics_, *failure);
    }
    if (outcome == Outcome::NoMatch) {
        co_return loginPageWith(http::status::unauthorized,
                                "Unknown name or wrong password. Check both, or sign up as a new player.");
    }
    co_return startSession(visit, name);
}

asio::awaitable<HttpResponse> GardenSite::signUp(Visit& visit) {
    const std::string name(fieldOf(visit.form, "name"));
    const std::string password(fieldOf(visit.form, "password"));
    if (auto problem = nameProblem(name)) {
        co_return loginPageWith(http::status::bad_request, *problem);
    }
    if (auto problem = passwordProblem(password)) {
        co_return loginPageWith(http::status::bad_request, *problem);
    }
    std::optional<Failure> failure;
    const bool created = co_await onDatabasePool([&] {
        try {
            const std::string hash = hashPassword(password);
            auto accounts = accounts_.lease();
            return accounts->signUp(name, hash, settings_.startingSilver);
        } catch (const Failure& f) {
            failure = f;
            return false;
        }
    });
    if (failure) {
        co_return databaseUnavailable(metrics_, *failure);
    }
    if (!created) {
        co_return loginPageWith(
            http::status::conflict,
            "A player named " + name + " exists already: choose another name, or log in.");
    }
    co_return startSession(visit, name);
}

asio::awaitable<HttpResponse> GardenSite::logOut(Visit& visit) {
    if (visit.sessionId) {
        sessions_.remove(*visit.sessionId);
    }
    HttpResponse response = makeRedirect(http::status::see_other, std::string(kSessionEnded));
    response.set(http::field::set_cookie, SessionTable::expiredCookie());
    co_return response;
}

asio::awaitable<HttpResponse> GardenSite::gardenPage(Visit& visit) {
    if (visit.path == "/garden") {
        co_return makeRedirect(http::status::moved_permanently, "/garden/");
    }
    const auto name = visit.playerName();
    if (!name) {
        co_return makeRedirect(http::status::found, std::string(kSessionEnded));
    }
    co_return pageFrom("garden.html", {{"player", *name}});
}

asio::awaitable<HttpResponse> GardenSite::gardenFrame(Visit& visit) {
    // The garden frame belongs to a logged-in player; without a session it sends the browser to
    // the page that says the session has ended, as the visit does.
    const auto name = visit.playerName();
    if (!name) {
        co_return makeRedirect(http::status::found, resolveLocation(visit.target, "../error.asp?id=440"));
    }
    ComponentCall call{page_recording::PageOperation::Dud, visit.target, std::move(visit.form),
                       std::move(visit.query),      name,         settings_.connectionString};
    co_return co_await onDatabasePool([&] { return runComponentPage(services_, call, metrics_); });
}

asio::awaitable<HttpResponse> GardenSite::visitPage(Visit& visit) {
    const auto name = visit.playerName();
    if (!name) {
        co_return makeRedirect(http::status::found, std::string(kSessionEnded));
    }
    co_return pageFrom("visit.html", {{"player", *name}});
}

asio::awaitable<HttpResponse> GardenSite::visitFrame(Visit& visit) {
    // The component itself sends a visitor without a session away.
    ComponentCall call{page_recording::PageOperation::Show, visit.target,       std::move(visit.form),
                       std::move(visit.query),       visit.playerName(), settings_.connectionString};
    co_return co_await onDatabasePool([&] { return runComponentPage(services_, call, metrics_); });
}

asio::awaitable<HttpResponse> GardenSite::purse(Visit& visit) {
    const auto name = visit.playerName();
    if (!name) {
        HttpResponse response =
            makeResponse(http::status::unauthorized, R"({"error":"The session has ended: log in again."})",
                         "application/json");
        co_return response;
    }
    std::optional<Failure> failure;
    const auto found = co_await onDatabasePool([&]() -> std::optional<store::AccountStore::Purse> {
        try {
            auto accounts = accounts_.lease();
            return accounts->purse(*name);
        } catch (const Failure& f) {
            failure = f;
            return std::nullopt;
        }
    });
    if (failure) {
        metrics_.countDatabaseFailure();
        boost::json::object error{{"error", failure->description}};
        co_return makeResponse(http::status::service_unavailable, boost::json::serialize(error),
                               "application/json");
    }
    if (!found) {
        boost::json::object error{{"error", "There is no player named " + *name + "."}};
        co_return makeResponse(http::status::not_found, boost::json::serialize(error), "application/json");
    }
    boost::json::object body{{"name", *name}};
    try {
        body["silver"] = found->silver.isNull()
                             ? boost::json::value(nullptr)
                             : boost::json::value(static_cast<std::int64_t>(found->silver.toNumber()));
    } catch (const Failure&) {
        body["silver"] = nullptr;
    }
    try {
        body["member"] = isMember(found->member, found->level);
    } catch (const Failure&) {
        body["member"] = false;
    }
    body["items"] = itemsOf(found->items);
    co_return makeResponse(http::status::ok, boost::json::serialize(body), "application/json");
}

asio::awaitable<HttpResponse> GardenSite::errorPage(Visit&) {
    co_return pageFrom("error.html", {});
}

asio::awaitable<HttpResponse> GardenSite::health(Visit&) {
    co_return makeResponse(http::status::ok, "ok\n", "text/plain; charset=utf-8");
}

asio::awaitable<HttpResponse> GardenSite::metricsPage(Visit&) {
    co_return makeResponse(http::status::ok, metrics_.render(sessions_.size()), "text/plain; version=0.0.4");
}

asio::awaitable<HttpResponse> GardenSite::hello(Visit&) {
    co_return makeResponse(http::status::ok, "Hello, world\n", "text/plain; charset=utf-8");
}

asio::awaitable<HttpResponse> GardenSite::staticFile(Visit& visit) {
    std::string_view name = visit.path;
    name.remove_prefix(name.starts_with("/static/") ? 8 : 1);
    const bool servable = name.ends_with(".css") || name.ends_with(".js") || name.ends_with(".svg") ||
                          name.ends_with(".png") || name.ends_with(".ico") || name.ends_with(".txt");
    auto asset = servable && name.find('/') == std::string_view::npos ? pageAsset(name) : std::nullopt;
    if (!asset) {
        co_return makeMessagePage(http::status::not_found, "Not found",
                                  "There is no file " + std::string(name) + " in this garden.");
    }
    HttpResponse response = makeResponse(http::status::ok, std::string(asset->content), asset->contentType);
    response.set(http::field::cache_control, "no-cache");
    co_return response;
}

}  // namespace garden::web
