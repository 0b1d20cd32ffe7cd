#include "web/garden_site.h"

#include <array>
#include <cctype>

#include "store/engines.h"
#include "web/site_visit.h"
#include "web/trouble_pages.h"

namespace garden::web {

namespace asio = boost::asio;

// Whether a page reads the visitor's session: only those pages look it up in the database. A page
// that answers JSON answers in JSON when the lookup fails, too. A page that runs the component
// reads the session itself, in the same job on the database pool as the component's request: one
// trip from the connection's thread to the pool and back instead of two.
enum class SessionUse { None, Read, ReadForJson, ReadWithComponent };

struct GardenSite::Route {
    std::string_view path;
    std::string_view name;
    Handler get;
    Handler post;
    SessionUse session = SessionUse::None;
    bool prefix = false;
};

const GardenSite::Route* GardenSite::findRoute(std::string_view path) {
    constexpr SessionUse kRead = SessionUse::Read;
    constexpr SessionUse kNone = SessionUse::None;
    static const std::array<Route, 17> routes = {{
        {"/", "home", &GardenSite::home, nullptr, kRead},
        {"/login", "login", &GardenSite::loginPage, &GardenSite::logIn, kRead},
        {"/signup", "signup", &GardenSite::loginPage, &GardenSite::signUp, kRead},
        {"/logout", "logout", nullptr, &GardenSite::logOut},
        {"/garden", "garden", &GardenSite::gardenPage, nullptr, kRead},
        {"/garden/", "garden", &GardenSite::gardenPage, nullptr, kRead},
        {"/garden/show.asp", "show.asp", &GardenSite::gardenRequestPage, &GardenSite::gardenRequestPage,
         SessionUse::ReadWithComponent},
        {"/garden/visit", "visit", &GardenSite::visitPage, nullptr, kRead},
        {"/garden/look.asp", "look.asp", &GardenSite::visitRequestPage, nullptr,
         SessionUse::ReadWithComponent},
        {"/garden/purse", "purse", &GardenSite::purse, nullptr, SessionUse::ReadForJson},
        {"/error.asp", "error.asp", &GardenSite::errorPage, nullptr},
        {"/healthz", "healthz", &GardenSite::health, nullptr},
        {"/metrics", "metrics", &GardenSite::metricsPage, nullptr},
        {"/hello", "hello", &GardenSite::hello, nullptr},
        {"/static/", "static", &GardenSite::staticFile, nullptr, kNone, true},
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
                       SessionTable& sessions, Metrics& metrics, RequestLog& log)
    : settings_(std::move(settings)),
      services_(std::move(services)),
      databasePool_(databasePool),
      sessions_(sessions),
      metrics_(metrics),
      log_(log),
      accounts_([connection = settings_.connectionString] {
          return store::openAccountStore(connection, /*create=*/false);
      }),
      attemptsByName_(settings_.login.perName),
      attemptsByAddress_(settings_.login.perAddress),
      hashing_(settings_.login.hashThreads, settings_.login.hashQueue) {}

std::string_view GardenSite::pageName(const HttpRequest& request) const {
    const std::string_view target = request.target();
    const Route* route = findRoute(target.substr(0, target.find('?')));
    return route != nullptr ? route->name : "other";
}

asio::awaitable<HttpResponse> GardenSite::handle(HttpRequest request, Peer peer) {
    Visit visit;
    visit.request = std::move(request);
    visit.peer = std::move(peer);
    visit.target = std::string(visit.request.target());
    auto target = splitTarget(visit.target);
    if (!target) {
        co_return makeMessagePage(http::status::bad_request, "Bad request",
                                  "The address is not valid: check its percent escapes.");
    }
    visit.path = std::move(target->path);
    // Routes are matched on the path's segments as sent: "/garden%2Fshow.asp" is one segment,
    // not the game page.
    const Route* route = target->escapedSlash ? nullptr : findRoute(visit.path);
    if (route == nullptr && target->escapedSlash) {
        const std::string_view sent = std::string_view(visit.target).substr(0, visit.target.find('?'));
        co_return makeMessagePage(http::status::not_found, "Not found",
                                  "There is no page at " + std::string(sent) +
                                      " in this garden: an escaped slash (%2F) is part of a name, not a "
                                      "separator. Write / to reach a page in a folder.");
    }
    if (route == nullptr) {
        co_return makeMessagePage(http::status::not_found, "Not found",
                                  "There is no page at " + visit.path + " in this garden.");
    }
    const auto method = visit.request.method();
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
                                                "The page " + visit.path + " answers " + allow + " only.");
        response.set(http::field::allow, allow);
        co_return response;
    }
    if (auto refused = refuseForeignPost(visit)) {
        co_return std::move(*refused);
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
        if (route->session == SessionUse::Read || route->session == SessionUse::ReadForJson) {
            auto found = co_await withAccounts(
                [&](store::AccountStore& accounts) { return sessions_.find(accounts, *visit.sessionId); });
            if (found.failure && route->session == SessionUse::ReadForJson) {
                reportDatabaseFailure(visit, *found.failure);
                co_return unavailableJson(visit.requestId());
            }
            if (found.failure) {
                co_return databaseUnavailable(visit, *found.failure);
            }
            visit.session = std::move(*found.value);
        }
    }
    co_return co_await (this->*handler)(visit);
}

namespace {

std::string lowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// "scheme://host[:port]" in lower case, without the scheme's default port.
std::string originFrom(std::string_view scheme, std::string_view authority) {
    std::string origin = lowerCase(scheme) + "://" + lowerCase(authority);
    const std::string_view defaultPort = scheme == "https" ? ":443" : scheme == "http" ? ":80" : "";
    if (!defaultPort.empty() && origin.ends_with(defaultPort)) {
        origin.resize(origin.size() - defaultPort.size());
    }
    return origin;
}

// The origin of an absolute URL (an Origin or Referer value); empty when it has none.
std::string originOfUrl(std::string_view url) {
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos || schemeEnd == 0) {
        return "";
    }
    const std::string_view rest = url.substr(schemeEnd + 3);
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.empty() || authority.find('@') != std::string_view::npos) {
        return "";
    }
    return originFrom(lowerCase(url.substr(0, schemeEnd)), authority);
}

}  // namespace

bool GardenSite::overHttps(const Visit& visit) const {
    if (settings_.https) {
        return true;
    }
    if (!settings_.trustForwardedProto) {
        return false;
    }
    // A chain of proxies lists one protocol each; the first is what the browser used.
    const std::string_view proto = visit.request["X-Forwarded-Proto"];
    std::string first = lowerCase(proto.substr(0, proto.find(',')));
    std::erase(first, ' ');
    return first == "https";
}

std::string_view GardenSite::clientAddress(const Visit& visit) const {
    const std::string_view peer = visit.peer.address;
    if (!settings_.trustForwardedFor) {
        return peer;
    }
    // Each proxy appends the address it saw, to the list or as a header of its own; the last entry
    // of the last header is the trusted proxy's own view, any earlier one may be what the client
    // wrote.
    std::string_view forwarded;
    for (auto [field, end] = visit.request.equal_range("X-Forwarded-For"); field != end; ++field) {
        forwarded = field->value();
    }
    if (const auto comma = forwarded.rfind(','); comma != std::string_view::npos) {
        forwarded.remove_prefix(comma + 1);
    }
    const auto first = forwarded.find_first_not_of(" \t");
    forwarded = first == std::string_view::npos ? std::string_view() : forwarded.substr(first);
    forwarded = forwarded.substr(0, forwarded.find_last_not_of(" \t") + 1);
    return forwarded.empty() ? peer : forwarded;
}

// A form posted from another site's page would act with the player's cookie: every POST changes
// something (login, sign-up, logout, an action in the garden), so every POST whose Origin, or without
// one whose Referer, is not this site's own is refused. A POST with neither comes from no browser
// page (curl, a script) and goes on: a browser sends Origin with every POST it makes.
std::optional<HttpResponse> GardenSite::refuseForeignPost(const Visit& visit) const {
    if (visit.request.method() != http::verb::post) {
        return std::nullopt;
    }
    const std::string_view origin = visit.request[http::field::origin];
    const std::string_view referer = visit.request[http::field::referer];
    if (origin.empty() && referer.empty()) {
        return std::nullopt;
    }
    const std::string_view host = visit.request[http::field::host];
    const std::string own = host.empty() ? "" : originFrom(overHttps(visit) ? "https" : "http", host);
    const std::string from = originOfUrl(origin.empty() ? referer : origin);
    if (!own.empty() && from == own) {
        return std::nullopt;
    }
    const std::string shownFrom = from.empty() ? std::string("an unknown page") : from;
    return makeMessagePage(http::status::forbidden, "Form from another site",
                           "This form was sent from " + shownFrom +
                               ", not from the garden's own pages, so nothing was done. Open the garden at " +
                               (own.empty() ? std::string("its own address") : own) + " and try there.");
}

std::optional<HttpResponse> GardenSite::readSessionHere(Visit& visit) {
    if (!visit.sessionId) {
        return std::nullopt;
    }
    auto find = [&](store::AccountStore& accounts) { return sessions_.find(accounts, *visit.sessionId); };
    auto found = accountsHere(find);
    if (found.failure) {
        return databaseUnavailable(visit, *found.failure);
    }
    visit.session = std::move(*found.value);
    return std::nullopt;
}

void GardenSite::reportDatabaseFailure(Visit& visit, const Failure& failure) {
    metrics_.countDatabaseFailure();
    log_.detail(visit.requestId(), std::string(pageName(visit.request)) +
                                       ": the player database failed: error " + std::to_string(failure.code) +
                                       ": " + failure.description);
}

HttpResponse GardenSite::databaseUnavailable(Visit& visit, const Failure& failure) {
    reportDatabaseFailure(visit, failure);
    return unavailablePage(visit.requestId());
}

}  // namespace garden::web
