#include "web/public_origins.h"

#include <algorithm>
#include <stdexcept>

#include "myhua/frame/ascii.h"

namespace garden::web {

std::string originFrom(std::string_view scheme, std::string_view authority) {
    std::string origin = ascii::lowerCase(scheme) + "://" + ascii::lowerCase(authority);
    const std::string_view defaultPort = scheme == "https" ? ":443" : scheme == "http" ? ":80" : "";
    if (!defaultPort.empty() && origin.ends_with(defaultPort)) {
        origin.resize(origin.size() - defaultPort.size());
    }
    return origin;
}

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
    return originFrom(ascii::lowerCase(url.substr(0, schemeEnd)), authority);
}

PublicOrigins::PublicOrigins(const std::vector<std::string>& urls) {
    for (const std::string& url : urls) {
        const std::string scheme = ascii::lowerCase(std::string_view(url).substr(0, url.find("://")));
        const std::string origin = originOfUrl(url);
        const std::string_view rest = url.find("://") == std::string::npos
                                          ? std::string_view()
                                          : std::string_view(url).substr(url.find("://") + 3);
        const auto pathStart = rest.find_first_of("/?#");
        const bool onlyRoot = pathStart == std::string_view::npos || rest.substr(pathStart) == "/";
        const bool plainAuthority = std::none_of(
            rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(std::min(pathStart, rest.size())),
            [](char c) { return c == ' ' || c == '\t' || c == '\\'; });
        if ((scheme != "http" && scheme != "https") || origin.empty() || !onlyRoot || !plainAuthority) {
            throw std::invalid_argument("--public-origin " + url +
                                        ": give the address browsers open, as http://HOST[:PORT] or "
                                        "https://HOST[:PORT], without a path, e.g. https://garden.example");
        }
        if (std::find(origins_.begin(), origins_.end(), origin) == origins_.end()) {
            origins_.push_back(origin);
        }
    }
}

bool PublicOrigins::servesHost(std::string_view host) const {
    if (host.empty()) {
        return false;
    }
    return std::any_of(origins_.begin(), origins_.end(), [&](const std::string& origin) {
        const std::string_view scheme = std::string_view(origin).substr(0, origin.find("://"));
        return originFrom(scheme, host) == origin;
    });
}

bool PublicOrigins::isOwn(std::string_view origin) const {
    return !origin.empty() && std::find(origins_.begin(), origins_.end(), origin) != origins_.end();
}

}  // namespace garden::web
