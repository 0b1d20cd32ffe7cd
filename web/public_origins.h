#pragma once

// The site's own names (--public-origin): the scheme, host and port under which browsers reach the
// garden. With them a request for another Host is misdirected (a page whose DNS name was rebound
// to this server, a scanner) and a form counts as the site's own only when it comes from one of
// them; without them the request's own Host stands for the site.

#include <string>
#include <string_view>
#include <vector>

namespace garden::web {

// "scheme://host[:port]" in lower case, without the scheme's default port.
std::string originFrom(std::string_view scheme, std::string_view authority);
// The origin of an absolute URL (an Origin or Referer value); empty when it has none.
std::string originOfUrl(std::string_view url);

class PublicOrigins {
  public:
    PublicOrigins() = default;
    // From the URLs as an operator gives them ("https://garden.example", "http://10.0.0.5:8080/");
    // std::invalid_argument saying what is wrong with one that is not http(s)://host[:port].
    explicit PublicOrigins(const std::vector<std::string>& urls);

    bool empty() const { return origins_.empty(); }
    const std::vector<std::string>& origins() const { return origins_; }
    // Whether a request's Host field names one of the origins (case and a default port aside).
    bool servesHost(std::string_view host) const;
    // Whether an origin ("scheme://host[:port]", as originOfUrl gives it) is one of them.
    bool isOwn(std::string_view origin) const;

  private:
    std::vector<std::string> origins_;
};

}  // namespace garden::web
