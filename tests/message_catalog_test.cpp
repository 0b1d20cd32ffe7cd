// The message catalogs against the code that uses them: every key the pages, their scripts and the
// host use is in both catalogs, no catalog holds a key nothing uses, each text is a pattern ICU
// reads with the same arguments in both languages, and it keeps to the part of the syntax the
// pages' own formatter reads (web/pages/messages.js).

#include <gtest/gtest.h>

#include <unicode/messagepattern.h>
#include <unicode/unistr.h>
#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "web/message_catalog.h"

namespace garden::testing {
namespace {

namespace fs = std::filesystem;
// Every file this test reads resolves from this root, which the build passes in as
// GARDEN_SOURCE_DIR; a wrong root leaves the scans nearly empty, and the assertion on the count of
// used keys stops the test there.
const fs::path kSource = GARDEN_SOURCE_DIR;

// Reads the whole file in binary mode, so the bytes reach the regexes and the JSON parser exactly
// as stored, with no newline translation.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::map<std::string, std::string> readCatalog(const std::string& language) {
    std::map<std::string, std::string> catalog;
    // boost::json::parse, as_object and as_string throw on malformed JSON, a top-level value that
    // is not an object, or a text that is not a string, so a broken catalog ends the test with an
    // exception.
    const auto value = boost::json::parse(readFile(kSource / "web" / "messages" / (language + ".json")));
    for (const auto& [key, pattern] : value.as_object()) {
        catalog.emplace(std::string(key), std::string(pattern.as_string()));
    }
    return catalog;
}

// Lists only the folder's own entries, not its subfolders; the extension is compared with its dot,
// so callers pass ".html" or ".js"; the order is whatever the directory gives, which is harmless
// because every result goes into a set.
std::vector<fs::path> filesIn(const fs::path& folder, const std::string& extension) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == extension) {
            files.push_back(entry.path());
        }
    }
    return files;
}

// Each match contributes only its first capture group, the key itself; the set drops repeats, so a
// key used on many pages counts once.
void addMatches(std::set<std::string>& keys, const std::string& text, const std::regex& pattern) {
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) {
        keys.insert((*it)[1].str());
    }
}

// Keys made from a prefix and a value in the code: the exact text of the code and what it makes.
struct KeyFamily {
    // The source file whose text must still contain code; the first catalog test checks this.
    fs::path file;
    std::string code;
    // What the template in code can produce; these go straight into the used set, since the regex
    // scans cannot see keys built at run time.
    std::vector<std::string> keys;
};

// Builds the product of middles and suffixes, middle by middle: for example, expand("error.",
// {"400", "403"}, {".title", ".what"}) gives error.400.title, error.400.what, error.403.title,
// error.403.what.
std::vector<std::string> expand(const std::string& prefix, const std::vector<std::string>& middles,
                                const std::vector<std::string>& suffixes) {
    std::vector<std::string> keys;
    for (const auto& middle : middles) {
        for (const auto& suffix : suffixes) {
            std::string key = prefix;
            key += middle;
            key += suffix;
            keys.push_back(std::move(key));
        }
    }
    return keys;
}

// Shared by both play.js families; a tool added to the pages must be added here too, or its tool.
// and doing. keys show up as used by nothing.
const std::vector<std::string> kTools = {"sow", "care1", "care2", "care3", "care4", "harvest", "seeds"};
// The values assumed to come back from statusKey in message_page.cpp; with three suffixes each,
// these thirteen give 39 error keys.
const std::vector<std::string> kStatuses = {"400", "403", "404", "405", "413", "415",  "421",
                                            "429", "431", "500", "501", "503", "other"};

std::vector<KeyFamily> keyFamilies() {
    const fs::path pages = kSource / "web" / "pages";
    return {
        {pages / "garden.js", "t(`tool.care${code}`)", expand("tool.care", {"1", "2", "3", "4"}, {""})},
        {pages / "garden.js", "t(`state.need${code}.long`)",
         expand("state.need", {"1", "2", "3", "4"}, {".long"})},
        {pages / "garden.js", "t(`state.need${code}.short`)",
         expand("state.need", {"1", "2", "3", "4"}, {".short"})},
        {pages / "garden.js", "t(`state.need${code}.spoken`)",
         expand("state.need", {"1", "2", "3", "4"}, {".spoken"})},
        {pages / "play.js", "t(`tool.${name}`)", expand("tool.", kTools, {""})},
        {pages / "play.js", "t(`doing.${TOOL_OF_CODE[actid]}`", expand("doing.", kTools, {""})},
        {kSource / "web" / "message_page.cpp", "\"error.\" + statusKey(status)",
         expand("error.", kStatuses, {".title", ".what", ".todo"})},
    };
}

// Every key the code uses: {{#key}} in the pages, t('key') in their scripts, the families above,
// and every string literal with the shape of a key (not a file name) in the host's sources that use
// the catalog.
std::set<std::string> usedKeys() {
    std::set<std::string> keys;
    const fs::path pages = kSource / "web" / "pages";
    for (const auto& file : filesIn(pages, ".html")) {
        // Pages name keys as {{#key}}, made of letters, digits and dots.
        addMatches(keys, readFile(file), std::regex(R"(\{\{#([A-Za-z0-9.]+)\}\})"));
    }
    for (const auto& file : filesIn(pages, ".js")) {
        // Only t('key') calls with a single-quoted literal match; calls built from backtick
        // templates are covered by keyFamilies instead.
        addMatches(keys, readFile(file), std::regex(R"(\bt\('([A-Za-z0-9.]+)')"));
    }
    // A lowercase run followed by one or more dotted parts inside double quotes:
    // "login.tooManyForName" matches, but so does "index.html", hence the file-name filter below.
    const std::regex literal(R"lit("([a-z]+(?:\.[A-Za-z0-9]+)+)")lit");
    // Matched against the whole literal, so "garden.db" is dropped while "cost.spent" is kept as a
    // key.
    const std::regex fileName(R"(.*\.(html|js|css|json|svg|ico|txt|asp|png|db|h|cpp|sql|conf|toml)$)");
    for (const auto& file : filesIn(kSource / "web", ".cpp")) {
        const std::string code = readFile(file);
        // Only sources that include the catalog header are scanned, so dotted literals in code
        // that never formats messages are not taken for keys.
        if (code.find("#include \"web/message_catalog.h\"") == std::string::npos) {
            continue;
        }
        std::set<std::string> literals;
        addMatches(literals, code, literal);
        for (const auto& text : literals) {
            if (!std::regex_match(text, fileName)) {
                keys.insert(text);
            }
        }
    }
    for (const KeyFamily& family : keyFamilies()) {
        keys.insert(family.keys.begin(), family.keys.end());
    }
    return keys;
}

// The argument names of a pattern, and whether it keeps to {a}, {a, number} and
// {a, plural, ...} with no quoting; a description of what ICU could not read.
struct PatternShape {
    // Names from ARG_NAME parts only, so a numbered argument such as {0} adds nothing here.
    std::set<std::string> arguments;
    // Empty when the pattern is fine; when several problems are found, each check overwrites the
    // last, so only one is reported.
    std::string problem;
};

PatternShape shapeOf(const std::string& text) {
    PatternShape shape;
    // Rejected before ICU parses it, because in ICU an apostrophe can open quoted literal text,
    // and this test keeps to a syntax without quoting.
    if (text.find('\'') != std::string::npos) {
        shape.problem = "an ASCII apostrophe (ICU's quote; write ’ instead)";
        return shape;
    }
    UErrorCode status = U_ZERO_ERROR;
    UParseError where;
    // On a syntax error ICU sets status; the position written to where is not reported.
    icu::MessagePattern pattern(icu::UnicodeString::fromUTF8(text), &where, status);
    if (U_FAILURE(status)) {
        shape.problem = std::string("ICU cannot read it: ") + u_errorName(status);
        return shape;
    }
    // Every part is walked, including those nested inside plural branches, so arguments used only
    // inside a branch are collected too.
    for (int32_t i = 0; i < pattern.countParts(); ++i) {
        const icu::MessagePattern::Part& part = pattern.getPart(i);
        if (part.getType() == UMSGPAT_PART_TYPE_ARG_NAME) {
            std::string name;
            pattern.getSubstring(part).toUTF8String(name);
            shape.arguments.insert(name);
        }
        if (part.getType() == UMSGPAT_PART_TYPE_ARG_START) {
            const UMessagePatternArgType type = part.getArgType();
            if (type == UMSGPAT_ARG_TYPE_SIMPLE) {
                std::string kind;
                // For a simple argument the parts run ARG_START, ARG_NAME, ARG_TYPE, then an
                // optional ARG_STYLE, then ARG_LIMIT, so i + 2 is the type word, such as "number"
                // or "date".
                pattern.getSubstring(pattern.getPart(i + 2)).toUTF8String(kind);
                // i + 3 is ARG_STYLE only when a style follows; "{silver, number, currency}" has
                // one and is refused, while "{silver, number}" passes.
                const bool styled = pattern.getPart(i + 3).getType() == UMSGPAT_PART_TYPE_ARG_STYLE;
                if (kind != "number" || styled) {
                    shape.problem = "an argument of type " + kind + (styled ? " with a style" : "");
                }
            } else if (type != UMSGPAT_ARG_TYPE_NONE && type != UMSGPAT_ARG_TYPE_PLURAL) {
                shape.problem = "an argument that is neither plain, number nor plural";
            }
        }
    }
    // A plain text search, made after the parse succeeds, for the plural offset syntax, which the
    // parts walk above does not refuse.
    if (text.find("offset:") != std::string::npos) {
        shape.problem = "a plural offset";
    }
    return shape;
}

TEST(MessageCatalogs, EveryKeyUsedIsInBothCatalogsAndEveryKeyInThemIsUsed) {
    const std::set<std::string> used = usedKeys();
    // Without this guard, a wrong root would produce only a flood of "nothing uses" failures
    // instead of one clear message.
    ASSERT_GT(used.size(), 100u) << "the scan found too few keys: is GARDEN_SOURCE_DIR right?";
    // Both directions are checked per language: each used key must be present, and each present
    // key must be used.
    for (const std::string language : {"zh-Hans", "en"}) {
        const auto catalog = readCatalog(language);
        for (const auto& key : used) {
            EXPECT_TRUE(catalog.contains(key)) << "the " << language << " catalog lacks " << key;
        }
        for (const auto& [key, text] : catalog) {
            EXPECT_TRUE(used.contains(key)) << "nothing uses " << key << " of the " << language << " catalog";
        }
    }
    // If a template's code text changes, its family may no longer describe the keys that are
    // really produced, so the stale family fails here rather than silently passing.
    for (const KeyFamily& family : keyFamilies()) {
        EXPECT_TRUE(readFile(family.file).find(family.code) != std::string::npos)
            << family.file << " no longer holds " << family.code << ": update the families of this test";
    }
}

TEST(MessageCatalogs, EveryTextIsAPatternWithTheSameArgumentsInBothLanguages) {
    const auto chinese = readCatalog("zh-Hans");
    const auto english = readCatalog("en");
    // Only the Chinese keys are walked; an English-only key is already reported by the previous
    // test as missing from Chinese or as unused.
    for (const auto& [key, text] : chinese) {
        const PatternShape zh = shapeOf(text);
        EXPECT_EQ(zh.problem, "") << "zh-Hans " << key << ": " << text;
        auto other = english.find(key);
        if (other == english.end()) {
            continue;  // the test above names it
        }
        const PatternShape en = shapeOf(other->second);
        EXPECT_EQ(en.problem, "") << "en " << key << ": " << other->second;
        // Only argument names are compared, not their types, so {n} in one language against {n,
        // number} in the other passes.
        EXPECT_EQ(zh.arguments, en.arguments) << key << ": " << text << " / " << other->second;
    }
}

// The shape check itself: what it must refuse, it refuses.
TEST(MessageCatalogs, TheShapeCheckFindsWhatThePagesCannotFormat) {
    EXPECT_EQ(shapeOf("{count, plural, one {# seed} other {# seeds}} in {bed}").arguments,
              (std::set<std::string>{"bed", "count"}));
    EXPECT_EQ(shapeOf("Spent {silver, number} silver.").problem, "");
    EXPECT_NE(shapeOf("Spent {silver, number, currency}").problem, "");
    EXPECT_NE(shapeOf("{when, date}").problem, "");
    EXPECT_NE(shapeOf("{kind, select, a {x} other {y}}").problem, "");
    EXPECT_NE(shapeOf("player's").problem, "");
    EXPECT_NE(shapeOf("{unclosed").problem, "");
}

// The host formats with the language's rules: plurals and grouped numbers (the pages' formatter
// gives the same texts: tests/browser/messages.test.mjs).
TEST(MessageCatalogs, TheHostFormatsPluralsAndNumbersByTheLanguagesRules) {
    using web::Language;
    // The English plural branch chooses "second" for 1 and "seconds" for 12; the Chinese text has
    // no plural form.
    EXPECT_EQ(web::message(Language::English, "login.tooManyForName", {{"seconds", std::int64_t{1}}}),
              "Too many login attempts for this name. Wait 1 second and try again.");
    EXPECT_EQ(web::message(Language::English, "login.tooManyForName", {{"seconds", std::int64_t{12}}}),
              "Too many login attempts for this name. Wait 12 seconds and try again.");
    EXPECT_EQ(web::message(Language::Chinese, "login.tooManyForName", {{"seconds", std::int64_t{1}}}),
              "这个名字的登录尝试太多了。请等 1 秒再试。");
    // Numbers are grouped by thousands in both languages: 12000 becomes 12,000.
    EXPECT_EQ(web::message(Language::English, "cost.spent", {{"silver", std::int64_t{12000}}}),
              "Spent 12,000 silver.");
    EXPECT_EQ(web::message(Language::Chinese, "cost.spent", {{"silver", std::int64_t{12000}}}),
              "花费了 12,000 两银子。");
    EXPECT_EQ(web::message(Language::English, "alert.reclaimAgain", {{"seeds", std::int64_t{1}}}),
              "Your plot is reclaimed afresh, and the garden gave you 1 seed.");
    // A key that is not in the catalog comes back as the key itself.
    EXPECT_EQ(web::message(Language::English, "no.such.key"), "no.such.key");
}

}  // namespace
}  // namespace garden::testing
