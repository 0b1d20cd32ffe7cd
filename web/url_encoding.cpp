#include "web/url_encoding.h"

#include <boost/url.hpp>

#include "myhua/frame/utf8.h"

namespace garden::web {

namespace urls = boost::urls;

namespace {

// Browsers escape everything but the query's own characters; other clients send UTF-8 as it is.
// Such bytes are escaped here so that the URL grammar accepts them, while a broken "%" escape
// stays broken.
std::string escapeRawBytes(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '%' || c == '/' || c == '?' || urls::pchars(c)) {
            out += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xf];
        }
    }
    return out;
}

}  // namespace

std::optional<Fields> decodeUrlEncoded(std::string_view text) {
    Fields fields;
    if (text.empty()) {
        return fields;
    }
    const std::string escaped = escapeRawBytes(text);
    auto params = urls::parse_query(escaped);
    if (!params) {
        return std::nullopt;
    }
    urls::encoding_opts plusIsBlank;
    plusIsBlank.space_as_plus = true;
    for (const urls::param_pct_view param : *params) {
        if (param.key.empty() && !param.has_value) {
            continue;  // "a=1&&b=2"
        }
        std::string name = param.key.decode(plusIsBlank);
        std::string value = param.has_value ? param.value.decode(plusIsBlank) : std::string();
        if (!isUtf8(name) || !isUtf8(value)) {
            return std::nullopt;
        }
        fields.emplace_back(std::move(name), std::move(value));
    }
    return fields;
}

std::optional<RequestTarget> splitTarget(std::string_view target) {
    const std::string escaped = escapeRawBytes(target);
    auto parsed = urls::parse_origin_form(escaped);
    if (!parsed) {
        return std::nullopt;
    }
    std::string path = parsed->path();
    if (!isUtf8(path)) {
        return std::nullopt;
    }
    bool escapedSlash = false;
    for (const urls::pct_string_view segment : parsed->encoded_segments()) {
        if (segment.decode().find('/') != std::string::npos) {
            escapedSlash = true;
        }
    }
    return RequestTarget{std::move(path), std::string(parsed->encoded_query()), escapedSlash};
}

namespace {

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

// Whether a location can be read as a URI reference at all: only the characters a URI may hold,
// and a scheme, when there is one, followed by a path that is not empty. Boost.URL 1.81 asserts
// on a scheme followed by anything else ("x: ", "htt:<", "htp:?"), so such texts are never handed
// to it.
bool isUriReferenceText(std::string_view location) {
    static constexpr std::string_view kUriCharacters = "-._~:/?#[]@!$&'()*+,;=%";
    for (char c : location) {
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && kUriCharacters.find(c) == std::string_view::npos) {
            return false;
        }
    }
    const std::size_t colon = location.find(':');
    if (colon == std::string_view::npos || colon == 0 || !isAsciiLetter(location[0])) {
        return true;
    }
    for (char c : location.substr(1, colon - 1)) {
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '+' && c != '-' && c != '.') {
            return true;  // no scheme: the colon belongs to a path
        }
    }
    // A scheme with an empty path after it ("x:", "x:?q", "x:#f") trips the same assertion.
    if (colon + 1 >= location.size()) {
        return false;
    }
    static constexpr std::string_view kPathStart = "-._~!$&'()*+,;=:@/%";
    const char next = location[colon + 1];
    return isAsciiLetter(next) || isAsciiDigit(next) || kPathStart.find(next) != std::string_view::npos;
}

}  // namespace

std::string resolveLocation(std::string_view requestTarget, std::string_view location) {
    static constexpr std::string_view kHost = "garden.invalid";
    // Only a page's path ("/garden/show.asp?...") is a base to resolve against: anything else
    // would be read as part of the host name, where Boost.URL 1.81 asserts on some texts
    // ("00f:%dE" beside "//5f:").
    if (!requestTarget.starts_with('/') || requestTarget.starts_with("//") || !isUriReferenceText(location)) {
        return std::string(location);
    }
    const std::string baseText = "http://" + std::string(kHost) + std::string(requestTarget);
    auto base = urls::parse_uri(baseText);
    auto reference = urls::parse_uri_reference(location);
    if (!base || !reference) {
        return std::string(location);
    }
    urls::url resolved;
    if (!urls::resolve(*base, *reference, resolved)) {
        return std::string(location);
    }
    // RFC 3986 drops ".." segments that would climb above the root, as browsers do; this
    // version of Boost.URL keeps them, so they are dropped here.
    std::string path(resolved.encoded_path());
    while (path.starts_with("/../") || path == "/..") {
        path.erase(0, 3);
        if (path.empty()) {
            path = "/";
        }
    }
    resolved.set_encoded_path(path);
    if (resolved.scheme() == "http" && resolved.encoded_host() == kHost) {
        // Path, query and fragment, put together here: encoded_resource() of this Boost.URL
        // version trips an assertion of its own in debug builds.
        std::string resource(resolved.encoded_path());
        if (resolved.has_query()) {
            resource.append("?").append(resolved.encoded_query());
        }
        if (resolved.has_fragment()) {
            resource.append("#").append(resolved.encoded_fragment());
        }
        return resource;
    }
    return std::string(resolved.buffer());
}

std::string encodeQueryValue(std::string_view text) {
    urls::encoding_opts blankAsPlus;
    blankAsPlus.space_as_plus = true;
    return urls::encode(text, urls::unreserved_chars, blankAsPlus);
}

}  // namespace garden::web
