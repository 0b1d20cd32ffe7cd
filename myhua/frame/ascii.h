#pragma once

#include <algorithm>
#include <string>
#include <string_view>

// ASCII alone, whatever the locale: the letters A-Z and a-z, the digits, and the blanks of
// protocols and connection strings. Unicode case-folding is another matter (lowerCase in
// myhua/itemlist, the platform's lower-casing): nothing here touches a byte above 0x7F.
namespace garden::ascii {

constexpr bool isUpper(char c) {
    return c >= 'A' && c <= 'Z';
}
constexpr bool isLower(char c) {
    return c >= 'a' && c <= 'z';
}
constexpr bool isAlpha(char c) {
    return isUpper(c) || isLower(c);
}
constexpr bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
constexpr bool isAlnum(char c) {
    return isAlpha(c) || isDigit(c);
}
// A space or a tab: the blanks of HTTP fields and of key=value pairs.
constexpr bool isBlank(char c) {
    return c == ' ' || c == '\t';
}
// Every ASCII white space: a blank, a line break, a form feed or a vertical tab (SQL texts).
constexpr bool isSpace(char c) {
    return isBlank(c) || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

constexpr char toLower(char c) {
    return isUpper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char toUpper(char c) {
    return isLower(c) ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string lowerCase(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), toLower);
    return out;
}

inline std::string upperCase(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), toUpper);
    return out;
}

// Equal but for the case of ASCII letters.
constexpr bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return toLower(x) == toLower(y); });
}

constexpr bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// Whether the text holds nothing but ASCII white space and the character `also` (the tail of a SQL
// text after its statement: blanks and semicolons).
constexpr bool onlySpaceOr(std::string_view text, char also) {
    return std::all_of(text.begin(), text.end(), [also](char c) { return isSpace(c) || c == also; });
}

// The text without the blanks (spaces and tabs) at either end.
constexpr std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The text without ASCII white space at either end.
constexpr std::string_view trimSpace(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace garden::ascii
