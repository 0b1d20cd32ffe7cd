/*
 * Reads each language's message patterns from its embedded JSON asset once and formats them with
 * ICU MessageFormat by named arguments. message looks a key up in the cached catalog and returns
 * plain text as it is; otherwise it builds a formatter in the language's locale. A missing key, an
 * unparsable pattern or a failed format falls back to the key or the raw pattern. languageSwitch
 * and catalogJson give pages the switch markup and the raw JSON.
 */
#include "web/message_catalog.h"

#include <map>

#include <unicode/locid.h>
#include <unicode/msgfmt.h>
#include <unicode/unistr.h>
#include <boost/json.hpp>

#include "web/page_assets.h"

namespace garden::web {

namespace {

std::string_view catalogFile(Language language) {
    return language == Language::English ? "messages/en.json" : "messages/zh-Hans.json";
}

const char* icuLocale(Language language) {
    return language == Language::English ? "en" : "zh_Hans";
}

// One language's patterns, read once from the embedded catalog.
struct Catalog {
    std::map<std::string, std::string, std::less<>> patterns;
};

// A missing asset, malformed JSON or a non-object top level leaves the catalog empty, so every
// message then returns its key; non-string values are skipped.
Catalog readCatalog(Language language) {
    Catalog catalog;
    auto file = pageAsset(catalogFile(language));
    if (!file) {
        return catalog;
    }
    boost::system::error_code error;
    const auto value = boost::json::parse(file->content, error);
    if (error || !value.is_object()) {
        return catalog;
    }
    for (const auto& [key, pattern] : value.as_object()) {
        if (pattern.is_string()) {
            catalog.patterns.emplace(std::string(key), std::string(pattern.as_string()));
        }
    }
    return catalog;
}

// Function-local statics are initialized once, on the first call from any thread, and that first
// call reads both catalogs.
const Catalog& catalogOf(Language language) {
    static const Catalog chinese = readCatalog(Language::Chinese);
    static const Catalog english = readCatalog(Language::English);
    return language == Language::English ? english : chinese;
}

}  // namespace

std::string message(Language language, std::string_view key, const MessageArguments& arguments) {
    const Catalog& catalog = catalogOf(language);
    auto found = catalog.patterns.find(key);
    if (found == catalog.patterns.end()) {
        return std::string(key);
    }
    if (found->second.find('{') == std::string::npos) {
        return found->second;  // plain text (the catalogs hold no quoting apostrophe): nothing to format
    }
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    // A formatter is built on each call; its locale decides plural categories and number
    // formatting.
    const icu::MessageFormat format(icu::UnicodeString::fromUTF8(found->second),
                                    icu::Locale(icuLocale(language)), parseError, status);
    if (U_FAILURE(status)) {
        return found->second;
    }
    std::vector<icu::UnicodeString> names;
    std::vector<icu::Formattable> values;
    names.reserve(arguments.size());
    values.reserve(arguments.size());
    for (const auto& [name, value] : arguments) {
        names.push_back(icu::UnicodeString::fromUTF8(name));
        // An int64 becomes a numeric Formattable so plural and number rules apply; a string is
        // passed as text.
        if (const auto* number = std::get_if<std::int64_t>(&value)) {
            values.emplace_back(static_cast<int64_t>(*number));
        } else {
            values.emplace_back(icu::UnicodeString::fromUTF8(std::get<std::string>(value)));
        }
    }
    icu::UnicodeString formatted;
    // Names and values are parallel arrays: entry i of one pairs with entry i of the other.
    format.format(names.data(), values.data(), static_cast<int32_t>(values.size()), formatted, status);
    if (U_FAILURE(status)) {
        return found->second;
    }
    std::string out;
    formatted.toUTF8String(out);
    return out;
}

std::string languageSwitch(Language language) {
    std::string html = "<nav class=\"language-switch\" aria-label=\"";
    html += escapeHtml(message(language, "language.switch"));
    html += "\">";
    for (const auto& [each, name] :
         {std::pair{Language::Chinese, "中文"}, std::pair{Language::English, "English"}}) {
        html += "<button type=\"button\" class=\"button\" data-language=\"";
        html += languageTag(each);
        html += "\" lang=\"";
        html += languageTag(each);
        html += "\" aria-pressed=\"";
        html += each == language ? "true" : "false";
        html += "\">";
        html += name;
        html += "</button>";
    }
    html += "</nav>\n";
    return html;
}

std::string_view catalogJson(Language language) {
    auto file = pageAsset(catalogFile(language));
    // Without the asset, scripts get an empty JSON object.
    return file ? file->content : std::string_view("{}");
}

}  // namespace garden::web
