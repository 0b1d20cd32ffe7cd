#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "web/languages.h"

namespace garden::web {

// The host's texts, one catalog per language (web/messages/LANG.json, built into the server): each
// key names an ICU MessageFormat pattern, e.g. "{count, plural, one {# seed} other {# seeds}}".
// The host formats them with ICU (plural rules and number formats of the language); the pages'
// scripts get the same catalog and format the same patterns in the browser (web/pages/messages.js).

// A pattern's named argument: a number (formatted and pluralized by the language's rules) or text.
using MessageArgument = std::variant<std::int64_t, std::string>;
using MessageArguments = std::vector<std::pair<std::string, MessageArgument>>;

// The text of the key in the language with its arguments in place. A key the catalog lacks gives
// the key itself (the catalog check test keeps that from happening).
std::string message(Language language, std::string_view key, const MessageArguments& arguments = {});

// The catalog of the language as its JSON text, for a page's scripts.
std::string_view catalogJson(Language language);

// The language switch every page shows (web/pages/language.js keeps the choice in a cookie): a
// button for each language, the page's own pressed.
std::string languageSwitch(Language language);

}  // namespace garden::web
