// The texts the ODBC engine and the COM server hand across their interfaces: UTF-8 to UTF-16 and
// back, and the one-statement rule for SQL texts.

#include <gtest/gtest.h>

#include <string>

#include "store/odbc/single_statement.h"
#include "store/odbc/wide_text.h"

namespace garden::testing {
namespace {

TEST(WideText, RoundTripsEveryPlaneAndReplacesWhatIsNotUnicode) {
    struct Case {
        const char* what;
        std::string utf8;
        std::u16string utf16;
        std::string back;  // what UTF-8 comes back
    } cases[] = {
        {"empty", "", u"", ""},
        {"ASCII", "actid", u"actid", "actid"},
        {"Chinese", "烈焰|2;冰雪|1;", u"烈焰|2;冰雪|1;", "烈焰|2;冰雪|1;"},
        {"two-byte letters", "Zoë À", u"Zoë À", "Zoë À"},
        {"outside the basic plane", "🌸花", u"🌸花", "🌸花"},
        {"a byte that starts nothing",
         "a\xFF"
         "b",
         u"a\uFFFDb", "a\uFFFDb"},
        {"a sequence cut short", "x\xE8\x8A", u"x\uFFFD\uFFFD", "x\uFFFD\uFFFD"},
        {"an overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD", "\uFFFD\uFFFD"},
        {"an encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", "\uFFFD\uFFFD\uFFFD"},
    };
    // Each case converts forward and then back; in these cases each invalid byte becomes its own
    // U+FFFD, so a two-byte cut-short sequence gives two and the three-byte encoded surrogate
    // gives three.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::u16string wide = store::utf8ToUtf16(c.utf8);
        EXPECT_EQ(wide, c.utf16);
        EXPECT_EQ(store::utf16ToUtf8(wide), c.back);
    }
    // Going the other way, an unpaired high or low surrogate in UTF-16 also comes out as U+FFFD.
    EXPECT_EQ(store::utf16ToUtf8(std::u16string{u'a', char16_t(0xD800), u'b'}), "a\uFFFDb")
        << "lone surrogate";
    EXPECT_EQ(store::utf16ToUtf8(std::u16string{char16_t(0xDC00)}), "\uFFFD") << "lone low surrogate";
}

TEST(SingleStatement, ASecondStatementIsFoundOutsideQuotesOnly) {
    struct Case {
        const char* sql;
        bool one;
    } cases[] = {
        {"select 1", true},
        {"select 1;", true},
        {"select 1; ;  ", true},
        {"update 用户 set hua='a;b' where 姓名='x'", true},
        {"update 用户 set hua='it''s; fine' where 姓名='x'", true},
        {"select \"a;b\" from t", true},
        {"select [a;b] from t", true},
        {"update 用户 set 银两=0; update 用户 set 银两=1", false},
        {"update 用户 set hua='x'';' ; drop table 用户", false},
        {"select 1;select 2", false},
    };
    // Semicolons inside '…', "…" or […] do not split, a doubled '' stays inside the literal, and
    // trailing empty statements are allowed; in "hua='x'';' ; drop table 用户" the literal closes
    // after the ';', so the next semicolon starts a second statement.
    for (const auto& c : cases) {
        EXPECT_EQ(store::holdsOneStatement(c.sql), c.one) << c.sql;
    }
}

}  // namespace
}  // namespace garden::testing
