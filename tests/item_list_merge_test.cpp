// The item-list merge `add`: the merged list, the three values written back to the caller, the
// failures, and the warning above 25 kinds of items.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "myhua/myhua.h"
#include "page_recording/recorded_page.h"

namespace garden {
namespace {

// The exact text the page must receive when the merge warns; two tests compare both allWrites and
// body with it, so the component's warning and this constant have to agree byte for byte.
const std::string kWarning =
    "<script Language=Javascript>alert('提示：您的此类物品已经超过25种,\\n请不要再操作！！');</script>";

// A list of `count` entries item1|1; item2|1; ...
std::string listOf(int count) {
    std::string list;
    // Counting from 1 makes the entries item1 to itemN, so "item26" in a later test is the last
    // entry of listOf(26); listOf(0) gives "" and listOf(2) gives "item1|1;item2|1;".
    for (int i = 1; i <= count; ++i) {
        list += "item" + std::to_string(i) + "|1;";
    }
    return list;
}

// Each test gets a fresh component already bound to a RecordedPage, so what the merge writes to
// the response and whether it ends it can be read back afterwards.
class ItemListMergeTest : public ::testing::Test {
  protected:
    // Binding happens here because the warning path needs a page; tests that want a clean page
    // replace `page` and call OnStartPage again.
    ItemListMergeTest() { EXPECT_TRUE(component.OnStartPage(page).ok()); }

    // One call of add with the caller's three variables; they hold the written-back values afterwards.
    Status add(Value givenList, Value givenName, Value givenQuantity) {
        // The arguments land in the fixture's members because add takes the caller's variables by
        // reference and writes back into them; the tests then read list, name and quantity
        // directly.
        list = std::move(givenList);
        name = std::move(givenName);
        quantity = std::move(givenQuantity);
        // Reset before every call so that a failing call, which leaves the result alone, shows as
        // empty rather than as the previous case's merged list.
        result = Value::empty();
        return component.add(list, name, quantity, result);
    }

    std::shared_ptr<page_recording::RecordedPage> page = std::make_shared<page_recording::RecordedPage>();
    myhua component{ComponentServices{}};
    Value list;
    Value name;
    Value quantity;
    Value result;
};

// Quantities are reprinted as plain integers, so "烈焰|007;冰雪|1;" plus 1 of 冰雪 gives "烈焰|7;冰雪|2;";
// every entry carrying the name is raised, a name not present is appended, and the int range is
// reached exactly: 2147483646 + 1 gives "a|2147483647;".
TEST_F(ItemListMergeTest, MergesTheQuantityIntoTheList) {
    struct Case {
        std::string list;
        std::string name;
        Value quantity;
        std::string merged;
    } cases[] = {
        {"", "烈焰", Value::integer(1), "烈焰|1;"},
        {"烈焰|2;冰雪|1;", "冰雪", Value::integer(1), "烈焰|2;冰雪|2;"},
        {"烈焰|2;", "逸韵", Value::integer(3), "烈焰|2;逸韵|3;"},
        {"烈焰|007;冰雪|1;", "冰雪", Value::integer(1), "烈焰|7;冰雪|2;"},  // every quantity in normal form
        {"a|1;", "b", Value::integer(0), "a|1;b|0;"},                       // a new entry may start at 0
        {"a|1;", "a", Value::integer(-3), "a|-2;"},                         // an entry may fall below 0
        {"a|1;", "c", Value::integer(-4), "a|1;c|-4;"},
        {"a|1;b|2;a|3;", "a", Value::integer(1), "a|2;b|2;a|4;"},  // every entry of the name
        {"a|1|x;", "b", Value::integer(1), "a|1;b|1;"},            // further pieces are dropped
        {"a|1;b|2", "c", Value::integer(1), "a|1;b|2;c|1;"},       // last entry without ";"
        {"a|1;b|2", "b", Value::integer(1), "a|1;b|3;"},
        {"a|+5;b| 2 ;", "b", Value::integer(1), "a|5;b|3;"},
        {"big rose|1;", "big rose", Value::integer(1), "big rose|2;"},  // inner blanks stay
        {"a|2147483646;", "a", Value::integer(1), "a|2147483647;"},
        {"a|-2147483647;", "a", Value::integer(-1), "a|-2147483648;"},
    };
    // All cases run on the same component one after another, so each later case also shows nothing
    // of an earlier merge carries over.
    for (const auto& c : cases) {
        const Status status = add(Value::text(c.list), Value::text(c.name), c.quantity);
        ASSERT_TRUE(status.ok()) << c.list << " + " << c.name << ": " << status.description();
        EXPECT_EQ(result, Value::text(c.merged)) << c.list << " + " << c.name << " gave " << result.toText();
    }
    // Within 25 kinds the merge touches the response not at all: nothing written and not ended.
    EXPECT_EQ(page->allWrites(), "");
    EXPECT_FALSE(page->ended());
}

// Given quantity 2 each time: "Rose|1;" with "ROSE " comes back as list "rose|1;", name "rose" and
// merged "rose|3;"; lowering reaches non-ASCII letters such as É and Д, and outer blanks of the
// whole list are trimmed before it is split.
TEST_F(ItemListMergeTest, WritesBackTheListAndNameInLowerCaseWithoutOuterBlanks) {
    struct Case {
        Value list;
        Value name;
        std::string listAfter;
        std::string nameAfter;
        std::string merged;
    } cases[] = {
        {Value::text("Rose|1;"), Value::text("ROSE "), "rose|1;", "rose", "rose|3;"},
        {Value::text("  A|1;  "), Value::text("  b"), "a|1;", "b", "a|1;b|2;"},
        {Value::text("ÉPÉE|1;"), Value::text("ÉPÉE"), "épée|1;", "épée", "épée|3;"},
        {Value::text("ДОМ|1;"), Value::text("Дом"), "дом|1;", "дом", "дом|3;"},
        {Value::text("烈焰|1;"), Value::text(" 烈焰 "), "烈焰|1;", "烈焰", "烈焰|3;"},
        {Value::empty(), Value::text("X"), "", "x", "x|2;"},  // a list never set counts as ""
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(add(c.list, c.name, Value::integer(2)).ok()) << c.listAfter;
        EXPECT_EQ(list, Value::text(c.listAfter));
        EXPECT_EQ(name, Value::text(c.nameAfter));
        EXPECT_EQ(result, Value::text(c.merged)) << result.toText();
    }
}

// Rounding is half to even, so 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2; text is converted
// first, empty counts 0, true counts -1, and the caller's quantity comes back as that integer,
// e.g. 3.5 makes quantity 4 and result "a|14;".
TEST_F(ItemListMergeTest, RoundsTheQuantityHalfToEvenAndWritesItBack) {
    struct Case {
        Value quantity;
        std::int64_t whole;
    } cases[] = {
        {Value::real(2.5), 2},   {Value::real(3.5), 4}, {Value::real(-2.5), -2}, {Value::text("2.5"), 2},
        {Value::text(" 8 "), 8}, {Value::empty(), 0},   {Value::real(2.4), 2},   {Value::boolean(true), -1},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(add(Value::text("a|10;"), Value::text("a"), c.quantity).ok()) << c.quantity.toText();
        EXPECT_EQ(quantity, Value::integer(c.whole)) << c.quantity.toText();
        EXPECT_EQ(result, Value::text("a|" + std::to_string(10 + c.whole) + ";"));
    }
}

// The name " B " comes back as "b" in every case, so it is normalized before anything can fail; a
// quantity that converts is written back even when the list then fails, e.g. 2.5 with "A|x;"
// leaves quantity 2, while "abc", null and overflowing reals leave it untouched.
TEST_F(ItemListMergeTest, FailsWithoutResultButKeepsWhatWasWrittenBack) {
    struct Case {
        Value list;
        Value quantity;
        int code;
        Value listAfter;
        Value quantityAfter;
    } cases[] = {
        {Value::text("A|1;"), Value::text("abc"), error::kTypeMismatch, Value::text("a|1;"),
         Value::text("abc")},
        {Value::text("A|1;"), Value::text(""), error::kTypeMismatch, Value::text("a|1;"), Value::text("")},
        {Value::text("A|1;"), Value::null(), error::kInvalidUseOfNull, Value::text("a|1;"), Value::null()},
        {Value::text("A|1;"), Value::real(2147483648.0), error::kOverflow, Value::text("a|1;"),
         Value::real(2147483648.0)},
        {Value::text("A|1;"), Value::real(2147483647.5), error::kOverflow, Value::text("a|1;"),
         Value::real(2147483647.5)},
        {Value::text("A|1;;b|2;"), Value::integer(1), error::kSubscriptOutOfRange, Value::text("a|1;;b|2;"),
         Value::integer(1)},
        {Value::text("A;"), Value::integer(1), error::kSubscriptOutOfRange, Value::text("a;"),
         Value::integer(1)},
        {Value::text("A|x;"), Value::real(2.5), error::kTypeMismatch, Value::text("a|x;"), Value::integer(2)},
        {Value::text("A|;"), Value::integer(1), error::kTypeMismatch, Value::text("a|;"), Value::integer(1)},
        {Value::text("A|99999999999;"), Value::integer(1), error::kOverflow, Value::text("a|99999999999;"),
         Value::integer(1)},
        {Value::text("B|2147483647;"), Value::integer(1), error::kOverflow, Value::text("b|2147483647;"),
         Value::integer(1)},
        {Value::null(), Value::real(3.5), error::kInvalidUseOfNull, Value::null(), Value::integer(4)},
    };
    // Overflow covers both the quantity and the sum: 2147483647.5 rounds to 2147483648, past the
    // int range, and "B|2147483647;" plus 1 would exceed it too; "A|1;;b|2;" and "A;" fail with
    // kSubscriptOutOfRange because an entry lacks its "|" part.
    for (const auto& c : cases) {
        const Status status = add(c.list, Value::text(" B "), c.quantity);
        EXPECT_EQ(status.code(), c.code) << c.list.toText() << " / " << c.quantity.toText();
        EXPECT_TRUE(result.isEmpty()) << c.list.toText();
        EXPECT_EQ(list, c.listAfter) << c.list.toText();
        EXPECT_EQ(name, Value::text("b")) << c.list.toText();
        EXPECT_EQ(quantity, c.quantityAfter) << c.list.toText() << " / " << c.quantity.toText();
    }
}

// 25 entries plus the new one make 26 kinds in the result without a warning, so the limit is
// checked against the given list, not the merged one.
TEST_F(ItemListMergeTest, TwentyFiveKindsPassWithoutWarning) {
    ASSERT_TRUE(add(Value::text(listOf(25)), Value::text("new"), Value::integer(1)).ok());
    EXPECT_EQ(result, Value::text(listOf(25) + "new|1;"));
    EXPECT_EQ(page->allWrites(), "");
    EXPECT_FALSE(page->ended());
}

TEST_F(ItemListMergeTest, MoreThanTwentyFiveKindsWarnEndTheResponseAndStillMerge) {
    struct Case {
        std::string name;
        std::string merged;
    } cases[] = {
        {"new", listOf(26) + "new|1;"},
        {"item26", listOf(25) + "item26|2;"},
    };
    for (const auto& c : cases) {
        // A fresh page per case, because the first case ends its response; rebinding lets the
        // second case's writes be checked on their own.
        page = std::make_shared<page_recording::RecordedPage>();
        ASSERT_TRUE(component.OnStartPage(page).ok());
        ASSERT_TRUE(add(Value::text(listOf(26)), Value::text(c.name), Value::integer(1)).ok()) << c.name;
        EXPECT_EQ(result, Value::text(c.merged)) << c.name;
        EXPECT_EQ(page->allWrites(), kWarning) << c.name;
        EXPECT_EQ(page->body(), kWarning) << c.name;
        EXPECT_TRUE(page->ended()) << c.name;
    }
}

// Without a page the merge works as long as no warning is due; once a page was bound and released,
// a list of 26 entries fails with kObjectNotSet, leaves the result empty, yet name and quantity
// have already been written back ("new", and 2 from 2.5).
TEST(ItemListMergeUnbound, WorksWithoutAPageUnlessItMustWarn) {
    myhua component{ComponentServices{}};
    Value list = Value::text("A|1;");
    Value name = Value::text("a");
    Value quantity = Value::integer(1);
    Value result;
    ASSERT_TRUE(component.add(list, name, quantity, result).ok());
    EXPECT_EQ(result, Value::text("a|2;"));

    // Bound and unbound again: the warning has no page to go to.
    ASSERT_TRUE(component.OnStartPage(std::make_shared<page_recording::RecordedPage>()).ok());
    ASSERT_TRUE(component.OnEndPage().ok());
    list = Value::text(listOf(26));
    name = Value::text("NEW");
    quantity = Value::real(2.5);
    result = Value::empty();
    const Status status = component.add(list, name, quantity, result);
    EXPECT_EQ(status.code(), error::kObjectNotSet);
    EXPECT_TRUE(result.isEmpty());
    EXPECT_EQ(name, Value::text("new"));
    EXPECT_EQ(quantity, Value::integer(2));
}

}  // namespace
}  // namespace garden
