#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace garden::web {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Decodes an application/x-www-form-urlencoded text (a query string or a posted form): fields
// separated by "&", "+" for a blank, percent escapes. Nothing when the text is malformed: a bad
// percent escape, or a name or value that is not UTF-8 once decoded.
std::optional<Fields> decodeUrlEncoded(std::string_view text);

// The path and the query of a request target ("/garden/look.asp?toname=x").
struct RequestTarget {
    std::string path;   // percent-decoded
    std::string query;  // as sent, without "?"
    // A segment of the path holds an escaped "/" (%2F): in the decoded path it looks like a
    // separator it is not, so such a path must not be routed by its decoded form.
    bool escapedSlash = false;
};
std::optional<RequestTarget> splitTarget(std::string_view target);

// Where a browser goes for a redirect to `location` from the page at `requestTarget`: a
// relative reference is resolved against the page's path as RFC 3986 says. A location on this
// server comes back as path and query; another site's address comes back whole. A request target
// that is no path, or a location that is no URI reference, leaves the location as it is.
std::string resolveLocation(std::string_view requestTarget, std::string_view location);

// Percent-encodes a text for a query-string value.
std::string encodeQueryValue(std::string_view text);

}  // namespace garden::web
