/*
 * Checks the host's URL helpers with literal inputs. Form bodies must decode into ordered name and
 * value pairs, or be refused for a broken escape or bytes that are not UTF-8. Request targets
 * split into a decoded path and the raw query, redirect locations resolve against the requesting
 * page, and placeholders are filled with HTML-escaped text.
 */
#include "web/url_encoding.h"

#include <gtest/gtest.h>

#include "web/page_assets.h"

namespace garden::web {
namespace {

// PrintTo shows only the raw body, so a failing parameter is named by its input.
struct DecodeCase {
    const char* text;
    Fields expected;
    friend void PrintTo(const DecodeCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }
};

class DecodeUrlEncoded : public ::testing::TestWithParam<DecodeCase> {};

// The whole list is compared in order, so repeated names such as actid must come back twice and
// not be merged.
TEST_P(DecodeUrlEncoded, GivesTheFieldsInOrder) {
    const auto fields = decodeUrlEncoded(GetParam().text);
    ASSERT_TRUE(fields.has_value()) << GetParam().text;
    EXPECT_EQ(*fields, GetParam().expected);
}

// The cases cover the empty body giving no fields, '+' as a space, '&&' giving no empty pair, a
// name without '=' giving an empty value, and escaped '&', '=' and '+' staying as data.
INSTANTIATE_TEST_SUITE_P(
    Forms, DecodeUrlEncoded,
    ::testing::Values(DecodeCase{"", {}},
                      DecodeCase{"actid=7&flowerid=3", {{"actid", "7"}, {"flowerid", "3"}}},
                      DecodeCase{"toname=+%E5%B0%8F%E6%98%8E+", {{"toname", " 小明 "}}},
                      DecodeCase{"toname=小明", {{"toname", "小明"}}},  // raw UTF-8 from a non-browser client
                      DecodeCase{"a=1&&b=2", {{"a", "1"}, {"b", "2"}}},
                      DecodeCase{"flag&x=", {{"flag", ""}, {"x", ""}}},
                      DecodeCase{"q=a%26b%3Dc%2Bd", {{"q", "a&b=c+d"}}},
                      DecodeCase{"actid=1&actid=2", {{"actid", "1"}, {"actid", "2"}}},
                      DecodeCase{"name=O%27Brien", {{"name", "O'Brien"}}}));

// These are a '%' with zero, one or non-hex digits, a three-byte character cut short, bytes UTF-8
// never uses, an overlong encoding in the name, and a raw 0xFF.
TEST(DecodeUrlEncodedMalformed, RefusesBrokenEscapesAndTextThatIsNotUtf8) {
    for (const char* text : {"actid=%", "actid=%4", "actid=%zz", "a=%E5%B0", "a=%FF", "%C0%AF=1", "a=\xff"}) {
        EXPECT_FALSE(decodeUrlEncoded(text).has_value()) << text;
    }
}

// The query comes back exactly as sent, escapes and all. A broken escape in the path, or a target
// without a leading slash, gives no value.
TEST(SplitTarget, SeparatesTheDecodedPathFromTheQueryAsSent) {
    auto target = splitTarget("/garden/look.asp?toname=%E5%B0%8F");
    ASSERT_TRUE(target);
    EXPECT_EQ(target->path, "/garden/look.asp");
    EXPECT_EQ(target->query, "toname=%E5%B0%8F");
    EXPECT_FALSE(splitTarget("/bad%zzpath").has_value());
    EXPECT_FALSE(splitTarget("garden/no-leading-slash").has_value());
}

TEST(ResolveLocation, ResolvesAgainstThePageAsABrowserDoes) {
    struct Case {
        const char* page;
        const char* location;
        const char* expected;
    };
    // A relative location drops the page's query and last segment, and '..' never climbs above the
    // root: three steps up from /garden/ still give /error.asp.
    for (const Case& c : {
             Case{"/garden/look.asp?toname=x", "../error.asp?id=440", "/error.asp?id=440"},
             Case{"/garden/show.asp", "show.asp", "/garden/show.asp"},
             Case{"/garden/", "../../../error.asp?id=440", "/error.asp?id=440"},
             Case{"/a/b/c.asp", "/root.asp", "/root.asp"},
             Case{"/garden/show.asp", "https://example.org/x?y=1", "https://example.org/x?y=1"},
         }) {
        EXPECT_EQ(resolveLocation(c.page, c.location), c.expected) << c.page << " + " << c.location;
    }
}

// Texts that cannot be a URI reference come back as they are; Boost.URL is never asked to parse
// them (its debug builds assert on a scheme followed by a character no path holds).
TEST(ResolveLocation, GivesBackWhatIsNoUriReference) {
    for (const std::string& location : {std::string("htt:\x04"), std::string("htt:<"), std::string("x: "),
                                        std::string("a b"), std::string("x:[y"), std::string("\xe5\x9b\xad"),
                                        std::string("htp:?"), std::string("htp:#top"), std::string("x:")}) {
        EXPECT_EQ(resolveLocation("/garden/show.asp", location), location);
    }
    // And a request target that is no path gives no base (the fuzzer found "00f:%dE" with "//5f:").
    for (const std::string& page : {std::string("00f:%dE"), std::string("garden/show.asp"),
                                    std::string("//x/y"), std::string("*"), std::string("")}) {
        // With no usable base, both the network-path reference and the relative location come back
        // untouched.
        EXPECT_EQ(resolveLocation(page, "//5f:"), "//5f:") << page;
        EXPECT_EQ(resolveLocation(page, "error.asp?id=440"), "error.asp?id=440") << page;
    }
}

TEST(FillPage, ReplacesPlaceholdersWithEscapedText) {
    // The apostrophe is escaped too, as &#39;, and a placeholder with no value is left verbatim.
    EXPECT_EQ(fillPage("<h1>{{player}}</h1>{{unknown}}", {{"player", "<script>alert('x')</script>&"}}),
              "<h1>&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&amp;</h1>{{unknown}}");
    // A '{{' with no closing braces stays plain text.
    EXPECT_EQ(fillPage("a {{ b", {{"b", "x"}}), "a {{ b");
}

}  // namespace
}  // namespace garden::web
