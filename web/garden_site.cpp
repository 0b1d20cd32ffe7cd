#include "web/garden_site.h"

#include <array>

#include "myhua/frame/ascii.h"
#include "store/read_routing_engines.h"
#include "web/session_cookie.h"
#include "web/trouble_pages.h"

namespace garden::web {

namespace asio = boost::asio;

// Whether a page reads the visitor's session: only those pages look it up in the database. A page
// that answers JSON answers in JSON when the lookup fails, too. A page that runs the component
// reads the session itself, in the same job on the database pool as the component's request: one
// trip from the connection's thread to the pool and back instead of two. A visit's page reads it
// where the visits read (SiteDatabase::readVisitorSessionHere).
enum class SessionUse { None, Read, ReadForJson, ReadForVisit, ReadWithComponent };

// A page's way in: what the router calls for the request, with the page object it belongs to.
using Handler = asio::awaitable<HttpResponse> (*)(GardenSite& site, SiteRequest& request);

struct GardenSite::Route {
    std::string_view path;
    std::string_view name;
    Handler get;  // HEAD too: the server hands it over as GET
    Handler post;
    SessionUse session = SessionUse::None;
    bool prefix = false;
    // Who the page is for: the players, the operators (served on their own address when it has
    // one), or both (the health check, which load balancers probe on the public address).
    enum class For { Players, Operators, Both } audience = For::Players;
};

const GardenSite::Route* GardenSite::findRoute(std::string_view path) {
    using R = SiteRequest;
    using S = GardenSite;
    constexpr SessionUse kRead = SessionUse::Read;
    constexpr SessionUse kNone = SessionUse::None;
    constexpr Handler home = [](S& s, R& r) { return s.accounts_.home(r); };
    constexpr Handler loginPage = [](S& s, R& r) { return s.accounts_.loginPage(r); };
    constexpr Handler logIn = [](S& s, R& r) { return s.accounts_.logIn(r); };
    constexpr Handler signUp = [](S& s, R& r) { return s.accounts_.signUp(r); };
    constexpr Handler logOut = [](S& s, R& r) { return s.accounts_.logOut(r); };
    constexpr Handler garden = [](S& s, R& r) { return s.game_.gardenPage(r); };
    constexpr Handler gardenRequest = [](S& s, R& r) { return s.game_.gardenRequestPage(r); };
    constexpr Handler visit = [](S& s, R& r) { return s.game_.visitPage(r); };
    constexpr Handler visitRequest = [](S& s, R& r) { return s.game_.visitRequestPage(r); };
    constexpr Handler purse = [](S& s, R& r) { return s.game_.purse(r); };
    constexpr Handler error = [](S& s, R& r) { return s.operations_.errorPage(r); };
    constexpr Handler health = [](S& s, R& r) { return s.operations_.health(r); };
    constexpr Handler metrics = [](S& s, R& r) { return s.operations_.metricsPage(r); };
    constexpr Handler hello = [](S& s, R& r) { return s.operations_.hello(r); };
    constexpr Handler file = [](S& s, R& r) { return s.operations_.staticFile(r); };
    static const std::array<Route, 17> routes = {{
        {"/", "home", home, nullptr, kRead},
        {"/login", "login", loginPage, logIn, kRead},
        {"/signup", "signup", loginPage, signUp, kRead},
        {"/logout", "logout", nullptr, logOut},
        {"/garden", "garden", garden, nullptr, kRead},
        {"/garden/", "garden", garden, nullptr, kRead},
        {"/garden/show.asp", "show.asp", gardenRequest, gardenRequest, SessionUse::ReadWithComponent},
        {"/garden/visit", "visit", visit, nullptr, SessionUse::ReadForVisit},
        {"/garden/look.asp", "look.asp", visitRequest, nullptr, SessionUse::ReadWithComponent},
        {"/garden/purse", "purse", purse, nullptr, SessionUse::ReadForJson},
        {"/error.asp", "error.asp", error, nullptr},
        {"/healthz", "healthz", health, nullptr, kNone, false, Route::For::Both},
        {"/metrics", "metrics", metrics, nullptr, kNone, false, Route::For::Operators},
        {"/hello", "hello", hello, nullptr, kNone, false, Route::For::Operators},
        {"/static/", "static", file, nullptr, kNone, true},
        {"/favicon.ico", "static", file, nullptr},
        {"/robots.txt", "static", file, nullptr},
    }};
    for (const Route& route : routes) {
        if (route.prefix ? path.starts_with(route.path) : path == route.path) {
            return &route;
        }
    }
    return nullptr;
}

namespace {

// The component's store as the site gives it: with a read database, the visits' read transactions
// go there and the rest to the primary.
ComponentServices withReadDatabase(ComponentServices services, const SiteSettings& settings) {
    if (!settings.readConnectionString.empty()) {
        services.store = std::make_shared<store::ReadRoutingEngines>(
            std::move(services.store), settings.connectionString, settings.readConnectionString);
    }
    return services;
}

}  // namespace

GardenSite::GardenSite(const SiteSettings& settings, ComponentServices services,
                       asio::thread_pool& databasePool, accounts::SessionTable& sessions, Metrics& metrics,
                       RequestLog& log)
    : https_(settings.https),
      trustForwardedProto_(settings.trustForwardedProto),
      operatorsApart_(settings.operatorsApart),
      publicOrigins_(settings.publicOrigins),
      sessions_(sessions),
      database_(settings.connectionString, databasePool, metrics, log, settings.readConnectionString),
      accounts_(settings.startingSilver, settings.login, settings.trustForwardedFor, database_, sessions),
      game_(settings.connectionString, withReadDatabase(std::move(services), settings), database_, sessions,
            metrics, log),
      operations_(database_, sessions, metrics) {}

std::string_view GardenSite::pageName(const HttpRequest& request) const {
    const std::string_view target = request.target();
    const Route* route = findRoute(target.substr(0, target.find('?')));
    return route != nullptr ? route->name : "other";
}

asio::awaitable<HttpResponse> GardenSite::handle(HttpRequest message, Peer peer) {
    return serve(std::move(message), std::move(peer), Port::Public);
}

asio::awaitable<HttpResponse> GardenSite::serve(HttpRequest message, Peer peer, Port port) {
    SiteRequest request;
    request.page = pageName(message);
    request.overHttps = overHttps(message);
    request.message = std::move(message);
    request.peer = std::move(peer);
    request.target = std::string(request.message.target());
    auto target = splitTarget(request.target);
    if (!target) {
        co_return makeMessagePage(http::status::bad_request, "Bad request",
                                  "The address is not valid: check its percent escapes.");
    }
    request.path = std::move(target->path);
    // The operators' address is reached by its own name (a monitoring system's), never a public one.
    if (port == Port::Public) {
        if (auto refused = refuseOtherHost(request)) {
            co_return std::move(*refused);
        }
    }
    // Routes are matched on the path's segments as sent: "/garden%2Fshow.asp" is one segment,
    // not the game page.
    const Route* route = target->escapedSlash ? nullptr : findRoute(request.path);
    if (route == nullptr && target->escapedSlash) {
        const std::string_view sent = std::string_view(request.target).substr(0, request.target.find('?'));
        co_return makeMessagePage(http::status::not_found, "Not found",
                                  "There is no page at " + std::string(sent) +
                                      " in this garden: an escaped slash (%2F) is part of a name, not a "
                                      "separator. Write / to reach a page in a folder.");
    }
    if (route == nullptr && port == Port::Operators) {
        co_return makeMessagePage(
            http::status::not_found, "Not found",
            "This address serves the operators' pages only: /metrics, /hello and /healthz.");
    }
    if (route == nullptr) {
        co_return makeMessagePage(http::status::not_found, "Not found",
                                  "There is no page at " + request.path + " in this garden.");
    }
    if (auto refused = refuseOtherPort(request, *route, port)) {
        co_return std::move(*refused);
    }
    const auto method = request.message.method();
    const Handler handler = method == http::verb::get    ? route->get
                            : method == http::verb::post ? route->post
                                                         : nullptr;
    if (handler == nullptr) {
        // The server answers HEAD wherever GET is answered.
        std::string allow = route->get != nullptr ? "GET, HEAD" : "";
        if (route->post != nullptr) {
            allow += allow.empty() ? "POST" : ", POST";
        }
        HttpResponse response = makeMessagePage(http::status::method_not_allowed, "Method not allowed",
                                                "The page " + request.path + " answers " + allow + " only.");
        response.set(http::field::allow, allow);
        co_return response;
    }
    if (auto refused = refuseForeignPost(request)) {
        co_return std::move(*refused);
    }
    if (auto refused = decodeFields(request, target->query)) {
        co_return std::move(*refused);
    }
    if (auto unavailable = co_await readSession(request, *route)) {
        co_return std::move(*unavailable);
    }
    co_return co_await handler(*this, request);
}

std::optional<HttpResponse> GardenSite::decodeFields(SiteRequest& request, std::string_view query) {
    auto fields = decodeUrlEncoded(query);
    if (!fields) {
        return makeMessagePage(http::status::bad_request, "Bad request",
                               "The query string is malformed: a percent escape is broken or the text is "
                               "not UTF-8.");
    }
    request.query = std::move(*fields);
    if (request.message.method() != http::verb::post) {
        return std::nullopt;
    }
    const std::string_view type = request.message[http::field::content_type];
    if (!request.message.body().empty() &&
        type.substr(0, type.find(';')) != "application/x-www-form-urlencoded") {
        return makeMessagePage(http::status::unsupported_media_type, "Unsupported form",
                               "Send the form as application/x-www-form-urlencoded.");
    }
    auto form = decodeUrlEncoded(request.message.body());
    if (!form) {
        return makeMessagePage(http::status::bad_request, "Bad request",
                               "The form is malformed: a percent escape is broken or the text is not "
                               "UTF-8.");
    }
    request.form = std::move(*form);
    return std::nullopt;
}

asio::awaitable<std::optional<HttpResponse>> GardenSite::readSession(SiteRequest& request,
                                                                     const Route& route) {
    auto cookie = cookieValue(request.message[http::field::cookie], kSessionCookieName);
    if (!cookie) {
        co_return std::nullopt;
    }
    request.sessionId = std::string(*cookie);
    if (route.session == SessionUse::None || route.session == SessionUse::ReadWithComponent) {
        co_return std::nullopt;  // none, or the page reads it in its own job on the database pool
    }
    const auto failure = co_await database_.onPool([&] {
        return route.session == SessionUse::ReadForVisit
                   ? database_.readVisitorSessionHere(request, sessions_)
                   : database_.readSessionHere(request, sessions_);
    });
    if (failure && route.session == SessionUse::ReadForJson) {
        database_.reportFailure(request, *failure);
        co_return unavailableJson(request.requestId());
    }
    if (failure) {
        co_return database_.unavailable(request, *failure);
    }
    co_return std::nullopt;
}

std::optional<HttpResponse> GardenSite::refuseOtherPort(const SiteRequest& request, const Route& route,
                                                        Port port) const {
    if (port == Port::Operators && route.audience == Route::For::Players) {
        return makeMessagePage(
            http::status::not_found, "Not found",
            "This address serves the operators' pages only: /metrics, /hello and /healthz.");
    }
    if (port == Port::Public && operatorsApart_ && route.audience == Route::For::Operators) {
        // As if the page did not exist: the public address tells nothing of the operators' pages.
        return makeMessagePage(http::status::not_found, "Not found",
                               "There is no page at " + request.path + " in this garden.");
    }
    return std::nullopt;
}

bool GardenSite::overHttps(const HttpRequest& request) const {
    if (https_) {
        return true;
    }
    if (!trustForwardedProto_) {
        return false;
    }
    // A chain of proxies lists one protocol each; the first is what the browser used.
    const std::string_view proto = request["X-Forwarded-Proto"];
    std::string first = ascii::lowerCase(proto.substr(0, proto.find(',')));
    std::erase(first, ' ');
    return first == "https";
}

// With the site's own names given, a request for any other Host was not meant for this server: a
// page whose DNS name now points here (DNS rebinding) would otherwise post to it as if it were the
// garden. The health check alone answers whatever the Host, as a load balancer's probe may name none.
std::optional<HttpResponse> GardenSite::refuseOtherHost(const SiteRequest& request) const {
    if (publicOrigins_.empty() || request.path == "/healthz" ||
        publicOrigins_.servesHost(request.message[http::field::host])) {
        return std::nullopt;
    }
    return makeMessagePage(http::status::misdirected_request, "Misdirected request",
                           "This server is the garden at " + publicOrigins_.origins().front() +
                               ", not the address you asked for. Open that address instead.");
}

// A form posted from another site's page would act with the player's cookie: every POST changes
// something (login, sign-up, logout, an action in the garden), so every POST whose Origin, or without
// one whose Referer, is not this site's own is refused. A POST with neither comes from no browser
// page (curl, a script) and goes on: a browser sends Origin with every POST it makes.
std::optional<HttpResponse> GardenSite::refuseForeignPost(const SiteRequest& request) const {
    if (request.message.method() != http::verb::post) {
        return std::nullopt;
    }
    const std::string_view origin = request.message[http::field::origin];
    const std::string_view referer = request.message[http::field::referer];
    if (origin.empty() && referer.empty()) {
        return std::nullopt;
    }
    const std::string from = originOfUrl(origin.empty() ? referer : origin);
    std::string own;
    if (!publicOrigins_.empty()) {
        // The site's own names, never what the request says it is.
        if (publicOrigins_.isOwn(from)) {
            return std::nullopt;
        }
        own = publicOrigins_.origins().front();
    } else {
        const std::string_view host = request.message[http::field::host];
        own = host.empty() ? "" : originFrom(request.overHttps ? "https" : "http", host);
        if (!own.empty() && from == own) {
            return std::nullopt;
        }
    }
    const std::string shownFrom = from.empty() ? std::string("an unknown page") : from;
    return makeMessagePage(http::status::forbidden, "Form from another site",
                           "This form was sent from " + shownFrom +
                               ", not from the garden's own pages, so nothing was done. Open the garden at " +
                               (own.empty() ? std::string("its own address") : own) + " and try there.");
}

}  // namespace garden::web
