#pragma once

#include <string_view>

#include "web/http_types.h"

namespace garden::web {

// The languages the host's pages speak. Simplified Chinese comes first: the game's own texts (the
// component's alerts, the flower names) are Chinese.
enum class Language { Chinese, English };

inline constexpr Language kDefaultLanguage = Language::Chinese;

// The cookie that keeps the player's choice from the language switch: "zh-Hans" or "en".
inline constexpr std::string_view kLanguageCookieName = "garden_lang";

// The BCP 47 tag of <html lang> and Content-Language: "zh-Hans", "en".
std::string_view languageTag(Language language);
// The language of a tag the switch sends ("zh-Hans", "en"), or the default for any other.
Language languageFromTag(std::string_view tag);

// The language of the request's pages: the cookie when it names one, else the first language of
// Accept-Language the host speaks (by its quality values), else Chinese.
Language requestLanguage(const HttpRequest& request);
// The same from the header values alone.
Language chooseLanguage(std::string_view cookieHeader, std::string_view acceptLanguage);

}  // namespace garden::web
