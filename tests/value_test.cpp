// Dynamic values: the conversions and tests the roads make on what the page and the store return.

#include <gtest/gtest.h>

#include "tests/support/failure_code.h"

#include <optional>
#include <string>

#include "myhua/frame/failure.h"
#include "myhua/frame/value.h"

namespace garden {
namespace {

using testing::failureCode;

// Rounding is a floor, not a truncation: -0.5 gives -1 and the text "-2.1" gives -3. Texts are
// trimmed and may carry an exponent, true counts as -1, and Empty gives 0.
TEST(ValueRoundedDown, GivesTheWholeNumberBelow) {
    struct Case {
        Value in;
        std::int64_t expected;
    } cases[] = {
        {Value::real(3.7), 3},     {Value::real(-0.5), -1},  {Value::real(-3.0), -3},
        {Value::text(" 8.9 "), 8}, {Value::text("7"), 7},    {Value::text("-2.1"), -3},
        {Value::text("1e2"), 100}, {Value::integer(42), 42}, {Value::boolean(true), -1},
        {Value::empty(), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.in.roundedDown(), Value::integer(c.expected)) << c.in.toText();
    }
}

// Null alone fails with kInvalidUseOfNull. A text that reads as no decimal number (empty, comma
// decimal, hex, "inf") fails with kTypeMismatch, though Empty gives 0.
TEST(ValueRoundedDown, RefusesWhatIsNoNumber) {
    struct Case {
        Value in;
        int code;
    } cases[] = {
        {Value::text("abc"), error::kTypeMismatch}, {Value::text(""), error::kTypeMismatch},
        {Value::text("1,5"), error::kTypeMismatch}, {Value::text("0x10"), error::kTypeMismatch},
        {Value::text("inf"), error::kTypeMismatch}, {Value::null(), error::kInvalidUseOfNull},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failureCode([&] { c.in.roundedDown(); }), c.code) << c.in.toText();
    }
}

// Ties go to the even neighbour (2.5 to 2, 3.5 to 4, -2.5 to -2), and everything else goes to the
// nearest whole number. Texts may have blanks, a sign, leading zeros, a trailing dot or an
// exponent, and both ends of the int32 range are reached.
TEST(ValueToWhole32, RoundsHalvesToTheEvenNumber) {
    struct Case {
        Value in;
        std::int32_t expected;
    } cases[] = {
        {Value::real(2.5), 2},
        {Value::real(3.5), 4},
        {Value::real(-2.5), -2},
        {Value::real(-3.5), -4},
        {Value::real(2.6), 3},
        {Value::text("2.5"), 2},
        {Value::text(" 8 "), 8},
        {Value::text("0"), 0},
        {Value::text("000000007"), 7},
        {Value::text("999999999"), 999999999},
        {Value::text("2147483647"), 2147483647},
        {Value::text("-5"), -5},
        {Value::text("+5"), 5},
        {Value::text("5."), 5},
        {Value::text("1e3"), 1000},
        {Value::empty(), 0},
        {Value::integer(2147483647), 2147483647},
        {Value::integer(-2147483648LL), -2147483648},
        {Value::real(2147483647.4), 2147483647},
        {Value::real(-2147483648.5), -2147483648},  // halfway, the even neighbour is in range
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.in.toWhole32(), c.expected) << c.in.toText();
    }
}

// Range is checked after rounding: 2147483647.5 rounds up to 2147483648 and overflows. Trailing
// letters, an inner blank or a non-UTF-8 byte make a type mismatch rather than an overflow.
TEST(ValueToWhole32, FailsOutsideThe32BitRangeOrWithoutANumber) {
    struct Case {
        Value in;
        int code;
    } cases[] = {
        {Value::integer(2147483648LL), error::kOverflow}, {Value::integer(-2147483649LL), error::kOverflow},
        {Value::real(2147483647.5), error::kOverflow},  // rounds to 2147483648
        {Value::text("99999999999"), error::kOverflow},   {Value::real(1e300), error::kOverflow},
        {Value::text("abc"), error::kTypeMismatch},       {Value::text(""), error::kTypeMismatch},
        {Value::text("2147483648"), error::kOverflow},    {Value::text("12a"), error::kTypeMismatch},
        {Value::text("1 2"), error::kTypeMismatch},       {Value::text("9\xff"), error::kTypeMismatch},
        {Value::null(), error::kInvalidUseOfNull},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failureCode([&] { c.in.toWhole32(); }), c.code) << c.in.toText();
    }
}

// Empty equals both 0 and the empty text. The Integer 0 does not equal the empty text, and a
// single blank is not trimmed away before comparing.
TEST(ValueComparisons, EmptyEqualsZeroAndTheEmptyText) {
    EXPECT_TRUE(Value::empty().equalsText(""));
    EXPECT_TRUE(Value::empty().equalsNumber(0));
    EXPECT_TRUE(Value::text("").equalsText(""));
    EXPECT_FALSE(Value::text(" ").equalsText(""));
    EXPECT_TRUE(Value::integer(5).equalsText("5"));
    EXPECT_TRUE(Value::text("5.0").equalsNumber(5));
    EXPECT_FALSE(Value::integer(0).equalsText(""));
}

// Every comparison with Null is false, even atLeast(-1e300), so a false lessThan does not imply
// atLeast.
TEST(ValueComparisons, ATestThatMeetsANullNeverHolds) {
    const Value null = Value::null();
    EXPECT_FALSE(null.equalsText(""));
    EXPECT_FALSE(null.equalsNumber(0));
    EXPECT_FALSE(null.lessThan(1000));
    EXPECT_FALSE(null.atLeast(1));
    EXPECT_FALSE(null.atLeast(-1e300));
}

// Both tests read the value as a number, with Empty as 0 and true as -1, which is why true is less
// than 0. A text that is no number fails rather than giving false.
TEST(ValueComparisons, OrderAgainstANumber) {
    struct Case {
        Value in;
        double bound;
        bool less;
        bool atLeast;
    } cases[] = {
        {Value::integer(999), 1000, true, false}, {Value::integer(1000), 1000, false, true},
        {Value::text("1500"), 1000, false, true}, {Value::empty(), 1, true, false},
        {Value::boolean(true), 0, true, false},   {Value::real(0.5), 1, true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.in.lessThan(c.bound), c.less) << c.in.toText();
        EXPECT_EQ(c.in.atLeast(c.bound), c.atLeast) << c.in.toText();
    }
    EXPECT_EQ(failureCode([] { Value::text("many").lessThan(1000); }), error::kTypeMismatch);
}

// Whole reals lose their fraction, booleans print as True and False, and text comes back
// untouched, leading zero included.
TEST(ValueToText, NullAndEmptyAddNothing) {
    struct Case {
        Value in;
        std::string expected;
    } cases[] = {
        {Value::empty(), ""},
        {Value::null(), ""},
        {Value::integer(-12), "-12"},
        {Value::real(3.0), "3"},
        {Value::real(2.5), "2.5"},
        {Value::boolean(true), "True"},
        {Value::boolean(false), "False"},
        {Value::text("07"), "07"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.in.toText(), c.expected);
    }
}

// Any nonzero number is yes. The words true, yes, false and no count in any case and with blanks
// around them. Null gives no value instead of failing, while an unknown word fails.
TEST(ValueToYesNo, ReadsYesNoFromNumbersAndTexts) {
    struct Case {
        Value in;
        std::optional<bool> expected;
    } cases[] = {
        {Value::boolean(true), true},  {Value::boolean(false), false}, {Value::integer(-1), true},
        {Value::integer(1), true},     {Value::integer(0), false},     {Value::text("True"), true},
        {Value::text(" YES "), true},  {Value::text("false"), false},  {Value::text("no"), false},
        {Value::text("-1"), true},     {Value::text("0"), false},      {Value::empty(), false},
        {Value::null(), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.in.toYesNo(), c.expected) << c.in.toText();
    }
    EXPECT_EQ(failureCode([] { Value::text("maybe").toYesNo(); }), error::kTypeMismatch);
}

// Only spaces are trimmed, not tabs. The Value overload keeps Null as Null but turns Empty into
// the empty Text.
TEST(TrimBlanks, RemovesTheBlankCharacterAtBothEndsOnly) {
    EXPECT_EQ(trimBlanks("  a b  "), "a b");
    EXPECT_EQ(trimBlanks("   "), "");
    EXPECT_EQ(trimBlanks("\tx\t"), "\tx\t");
    EXPECT_TRUE(trimBlanks(Value::null()).isNull());
    EXPECT_EQ(trimBlanks(Value::empty()), Value::text(""));
}

}  // namespace
}  // namespace garden
