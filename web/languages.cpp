/*
 * Decides which of the two page languages a request gets and converts between languages and their
 * tags. chooseLanguage first honours the language cookie when its value names a spoken language.
 * Otherwise it walks Accept-Language entry by entry, classifying each range with languageOfRange
 * and weighting it with qualityOf, and keeps the strictly best one. Anything unrecognised falls
 * back to kDefaultLanguage.
 */
#include "web/languages.h"

#include <optional>
#include <string>

#include "myhua/frame/ascii.h"
#include "web/session_cookie.h"

namespace garden::web {

namespace {

// Strips only spaces and tabs from both ends; other whitespace stays.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// "zh", "zh-CN", "zh-Hans-SG" are Chinese; "zh-TW" and "zh-Hant" are too (the only Chinese the
// garden has); "en", "en-GB" English; "*" is none in particular.
std::optional<Language> languageOfRange(std::string_view range) {
    const std::string lower = ascii::lowerCase(range);
    // Without a hyphen find gives npos and the whole lowered range is kept, so "EN" and "zh-TW"
    // reduce to "en" and "zh".
    const std::string_view primary = std::string_view(lower).substr(0, lower.find('-'));
    if (primary == "zh") {
        return Language::Chinese;
    }
    if (primary == "en") {
        return Language::English;
    }
    return std::nullopt;
}

// The quality of one Accept-Language entry's parameters: "q=0.8" gives 800; a malformed one 0.
int qualityOf(std::string_view parameters) {
    // No q parameter means full quality; when several appear, the last one counts.
    int quality = 1000;
    while (!parameters.empty()) {
        const auto end = parameters.find(';');
        const std::string_view parameter = trim(parameters.substr(0, end));
        parameters = end == std::string_view::npos ? std::string_view() : parameters.substr(end + 1);
        if (parameter.size() < 2 || (parameter[0] != 'q' && parameter[0] != 'Q') || parameter[1] != '=') {
            continue;
        }
        const std::string_view value = parameter.substr(2);
        if (value.empty() || value.size() > 5 || (value[0] != '0' && value[0] != '1')) {
            return 0;
        }
        quality = (value[0] - '0') * 1000;
        int scale = 100;
        // Fraction digits are read only after a dot, weighted 100, 10 and 1: "0.85" gives 0 + 800
        // + 50 = 850.
        for (std::size_t i = 2; i < value.size() && value[1] == '.'; ++i) {
            if (value[i] < '0' || value[i] > '9') {
                return 0;
            }
            quality += (value[i] - '0') * scale;
            scale /= 10;
        }
        // "1.5" would reach 1500, so the cap keeps quality at most 1000.
        quality = quality > 1000 ? 1000 : quality;
    }
    return quality;
}

}  // namespace

std::string_view languageTag(Language language) {
    return language == Language::English ? "en" : "zh-Hans";
}

Language languageFromTag(std::string_view tag) {
    return languageOfRange(tag).value_or(kDefaultLanguage);
}

Language chooseLanguage(std::string_view cookieHeader, std::string_view acceptLanguage) {
    if (auto chosen = cookieValue(cookieHeader, kLanguageCookieName)) {
        if (auto language = languageOfRange(*chosen)) {
            return *language;
        }
    }
    std::optional<Language> best;
    // Starting at zero with a strict comparison means q=0 entries, which refuse a language, never
    // win. For "fr, en;q=0.8, zh;q=0.8" the result is English at 800: fr is unknown, and zh only
    // ties it.
    int bestQuality = 0;
    while (!acceptLanguage.empty()) {
        const auto end = acceptLanguage.find(',');
        const std::string_view entry = acceptLanguage.substr(0, end);
        acceptLanguage = end == std::string_view::npos ? std::string_view() : acceptLanguage.substr(end + 1);
        const auto semicolon = entry.find(';');
        const auto language = languageOfRange(trim(entry.substr(0, semicolon)));
        const int quality =
            semicolon == std::string_view::npos ? 1000 : qualityOf(entry.substr(semicolon + 1));
        // The first of equal quality wins, as the list is in the browser's order of preference.
        if (language && quality > bestQuality) {
            best = language;
            bestQuality = quality;
        }
    }
    return best.value_or(kDefaultLanguage);
}

Language requestLanguage(const HttpRequest& request) {
    return chooseLanguage(request[http::field::cookie], request[http::field::accept_language]);
}

}  // namespace garden::web
