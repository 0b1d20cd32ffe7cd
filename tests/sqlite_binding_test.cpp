// Values bound into SQLite statements: whole numbers exactly across the 64-bit range, yes/no as
// the page engine's numbers, null, texts as texts.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "store/engines.h"
#include "store/sqlite/sqlite_database.h"
#include "tests/support/test_database.h"
#include "tests/support/value_printer.h"

namespace garden::testing {
namespace {

constexpr std::int64_t kBeyondDouble = (std::int64_t{1} << 53) + 1;  // the first a double cannot hold
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

struct BindCase {
    const char* what;
    Value bound;
    const char* storedType;  // SQLite's typeof() of the bound value
    Value readBack;          // the value as a select without a declared type gives it
};

std::ostream& operator<<(std::ostream& out, const BindCase& c) {
    return out << c.what;
}

class SqliteBinding : public ::testing::TestWithParam<BindCase> {
  protected:
    TestDatabase db;
};

TEST_P(SqliteBinding, StoresTheValueExactly) {
    const BindCase& c = GetParam();
    store::SqliteDatabase sqlite(db.path(), /*create=*/false);
    store::SqliteStatement select(sqlite, "SELECT ?1, typeof(?1)");
    select.bind(1, c.bound);
    ASSERT_TRUE(select.step());
    EXPECT_EQ(select.column(0), c.readBack);
    EXPECT_EQ(select.column(1), Value::text(c.storedType));
}

INSTANTIATE_TEST_SUITE_P(
    Values, SqliteBinding,
    ::testing::Values(
        BindCase{"2^53 + 1", Value::integer(kBeyondDouble), "integer", Value::integer(kBeyondDouble)},
        BindCase{"-(2^53 + 1)", Value::integer(-kBeyondDouble), "integer", Value::integer(-kBeyondDouble)},
        BindCase{"largest", Value::integer(kMax), "integer", Value::integer(kMax)},
        BindCase{"smallest", Value::integer(kMin), "integer", Value::integer(kMin)},
        BindCase{"zero", Value::integer(0), "integer", Value::integer(0)},
        BindCase{"yes", Value::boolean(true), "integer", Value::integer(-1)},
        BindCase{"no", Value::boolean(false), "integer", Value::integer(0)},
        BindCase{"null", Value::null(), "null", Value::null()},
        BindCase{"digits as text", Value::text("9007199254740993"), "text", Value::text("9007199254740993")},
        BindCase{"empty", Value::empty(), "text", Value::text("")}),
    [](const auto& testParam) { return "Case" + std::to_string(testParam.index); });

// The same through the player table: 会员 is declared BOOLEAN, so -1 reads back as yes; a big
// whole number put into a text column keeps every digit.
TEST(SqliteBindingInTheTable, WholeNumbersAndYesNoKeepTheirValue) {
    TestDatabase db;
    db.addPlayer("甲");
    db.setGarden("甲", Value::integer(kBeyondDouble));
    db.setItems("甲", Value::integer(kMax));
    EXPECT_EQ(db.player("甲").garden, Value::text("9007199254740993"));
    EXPECT_EQ(db.player("甲").items, Value::text("9223372036854775807"));

    store::SqliteDatabase sqlite(db.path(), /*create=*/false);
    for (const bool member : {true, false}) {
        store::SqliteStatement update(sqlite, "UPDATE 用户 SET 会员 = ?, 银两 = ? WHERE 姓名 = '甲'");
        update.bind(1, Value::boolean(member));
        update.bind(2, Value::integer(kBeyondDouble));
        EXPECT_FALSE(update.step());
        EXPECT_EQ(db.player("甲").member, Value::boolean(member));
        EXPECT_EQ(db.player("甲").silver, Value::integer(kBeyondDouble));
    }
}

}  // namespace
}  // namespace garden::testing
