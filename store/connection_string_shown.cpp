#include "store/connection_string_shown.h"

#include <array>
#include <cstddef>

#include "myhua/frame/ascii.h"

namespace garden::store {

namespace {

constexpr std::string_view kHidden = "…";

bool isPasswordKey(std::string_view key) {
    const std::string lower = ascii::lowerCase(ascii::trimBlanks(key));
    return lower == "pwd" || lower == "password" || lower == "sslpassword" || lower.ends_with(" password");
}

// Where the value that starts at `at` ends: past a closing brace or quote when it opens with one,
// else at the first `separator` (or the end).
std::size_t valueEnd(std::string_view text, std::size_t at, char separator) {
    std::size_t i = at;
    while (i < text.size() && ascii::isBlank(text[i])) {
        ++i;
    }
    if (i < text.size() && (text[i] == '{' || text[i] == '"' || text[i] == '\'')) {
        const char close = text[i] == '{' ? '}' : text[i];
        for (std::size_t j = i + 1; j < text.size(); ++j) {
            if (text[j] == close) {
                if (j + 1 < text.size() && text[j + 1] == close) {  // a doubled closer stands for itself
                    ++j;
                    continue;
                }
                return j + 1;
            }
        }
        return text.size();
    }
    const std::size_t end = text.find(separator, at);
    return end == std::string_view::npos ? text.size() : end;
}

// Key=value pairs separated by `separator`: the values of password keys become "…".
std::string maskPairs(std::string_view text, char separator) {
    std::string shown;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t equals = text.find('=', start);
        const std::size_t nextSeparator = text.find(separator, start);
        if (equals == std::string_view::npos ||
            (nextSeparator != std::string_view::npos && nextSeparator < equals)) {
            // A part without a value: kept as it is.
            const std::size_t end = nextSeparator == std::string_view::npos ? text.size() : nextSeparator;
            shown += text.substr(start, end - start);
            if (end == text.size()) {
                break;
            }
            shown += separator;
            start = end + 1;
            continue;
        }
        const std::size_t end = valueEnd(text, equals + 1, separator);
        shown += text.substr(start, equals + 1 - start);
        if (isPasswordKey(text.substr(start, equals - start))) {
            shown += kHidden;
        } else {
            shown += text.substr(equals + 1, end - equals - 1);
        }
        // Whatever follows a quoted value up to the separator stays as given.
        const std::size_t next = text.find(separator, end);
        if (next == std::string_view::npos) {
            shown += text.substr(end);
            break;
        }
        shown += text.substr(end, next + 1 - end);
        start = next + 1;
    }
    return shown;
}

// libpq's keyword form: "host=h password=secret dbname=d", blanks allowed around '='.
std::string maskKeywordWords(std::string_view text) {
    std::string shown;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t wordStart = i;
        while (i < text.size() && (ascii::isAlnum(text[i]) || text[i] == '_')) {
            ++i;
        }
        const std::string_view word = text.substr(wordStart, i - wordStart);
        std::size_t j = i;
        while (j < text.size() && ascii::isBlank(text[j])) {
            ++j;
        }
        const bool startsWord = wordStart == 0 || ascii::isBlank(text[wordStart - 1]);
        if (!word.empty() && startsWord && j < text.size() && text[j] == '=' && isPasswordKey(word)) {
            std::size_t v = j + 1;
            while (v < text.size() && ascii::isBlank(text[v])) {
                ++v;
            }
            std::size_t end = v;
            if (v < text.size() && text[v] == '\'') {
                end = v + 1;
                while (end < text.size() && text[end] != '\'') {
                    end += text[end] == '\\' ? 2 : 1;
                }
                end = end < text.size() ? end + 1 : text.size();
            } else {
                while (end < text.size() && !ascii::isBlank(text[end])) {
                    ++end;
                }
            }
            shown += text.substr(wordStart, v - wordStart);
            shown += kHidden;
            i = end;
            continue;
        }
        if (i == wordStart) {
            shown += text[i];
            ++i;
        } else {
            shown += word;
        }
    }
    return shown;
}

// A URI: the password of its user information and its password parameters.
std::string maskUri(std::string_view uri, std::size_t authorityStart) {
    std::string shown;
    const std::size_t authorityEnd = std::min(uri.find_first_of("/?#", authorityStart), uri.size());
    const std::string_view authority = uri.substr(authorityStart, authorityEnd - authorityStart);
    shown += uri.substr(0, authorityStart);
    const std::size_t at = authority.rfind('@');
    const std::size_t colon = authority.find(':');
    if (at != std::string_view::npos && colon != std::string_view::npos && colon < at) {
        shown += authority.substr(0, colon + 1);
        shown += kHidden;
        shown += authority.substr(at);
    } else {
        shown += authority;
    }
    const std::size_t query = uri.find('?', authorityEnd);
    if (query == std::string_view::npos) {
        shown += uri.substr(authorityEnd);
        return shown;
    }
    shown += uri.substr(authorityEnd, query + 1 - authorityEnd);
    const std::size_t fragment = std::min(uri.find('#', query), uri.size());
    shown += maskPairs(uri.substr(query + 1, fragment - query - 1), '&');
    shown += uri.substr(fragment);
    return shown;
}

}  // namespace

std::string withoutPassword(std::string_view connectionString) {
    const std::size_t scheme = connectionString.find("://");
    if (scheme != std::string_view::npos && scheme > 0 && connectionString.find_first_of(";= ") > scheme) {
        return maskUri(connectionString, scheme + 3);
    }
    if (connectionString.find(';') != std::string_view::npos) {
        return maskPairs(connectionString, ';');
    }
    // One pair alone ("PWD=x") or libpq's blank-separated keywords.
    const std::string words = maskKeywordWords(connectionString);
    return words != connectionString ? words : maskPairs(connectionString, ';');
}

}  // namespace garden::store
