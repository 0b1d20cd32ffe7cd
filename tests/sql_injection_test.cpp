// The SQL texts the component sends, and names that try to end the literal: they must select and
// change only the row whose name is exactly that text, and the table must survive.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "myhua/frame/failure.h"
#include "myhua/frame/player_store.h"
#include "myhua/frame/sql_texts.h"
#include "myhua/garden/garden_record.h"
#include "store/engines.h"
#include "tests/support/each_engine_fixture.h"
#include "tests/support/garden_text.h"
#include "tests/support/page_run.h"
#include "tests/support/test_database.h"

namespace garden::testing {
namespace {

constexpr const char* kTime = "2026-12-12 09:00:00";

// Each hostile name tries to close the quoted literal or carries a quote of its own; their order
// fixes the silver SetUp gives them, 1000 for the first through 1005 for the last, which the
// select and update tests count through in the same order.
const std::vector<std::string> kHostileNames = {
    "a' or '1'='1", "x'; drop table 用户; --", "' or 1=1 --", "o'neil", "''", "\\'",
};

// Every built statement is compared whole, so any change to the quoting, the columns or the 1000
// charge fails here.
TEST(SqlTexts, AreTheGameStatementsByteForByte) {
    const Value name = Value::text("花匠");
    // After the plot number, a fresh garden's text is its stamp and then 25 fields of 0;0;0, each
    // closed by a bar; the two fresh cases show that only the number before the first bar differs
    // between plot 3 and plot 1.
    const std::string fresh =
        "2026-12-12 10:00:00|0;0;0|0;0;0|0;0;0|0;0;0|0;0;0|0;0;0|0;0;0|0;0;0|0;0;0|0;0;0|"
        "0;0;0|0;0;0|0;0;0|0;0;0|0;0;0|0;0;0|0;0;0|0;0;0|0;0;0|0;0;0|0;0;0|0;0;0|0;0;0|0;0;0|"
        "0;0;0|";
    struct Case {
        std::string built;
        std::string expected;
    } cases[] = {
        {sql::selectForAction(name), "select 银两,会员,会员等级,hua,w7 from 用户 where 姓名='花匠'"},
        {sql::selectAfterTick(name), "select 银两,会员,会员等级,hua from 用户 where 姓名='花匠'"},
        {sql::selectForVisit(name), "select 会员,会员等级,hua from 用户 where 姓名='花匠'"},
        {sql::updateGarden("1|t|", name), "update 用户 set 银两=银两-1000,hua='1|t|' where 姓名='花匠'"},
        {sql::updateGardenAndItems("1|t|", Value::text("烈焰|1;"), name),
         "update 用户 set 银两=银两-1000,hua='1|t|',w7='烈焰|1;' where 姓名='花匠'"},
        {sql::updateGardenWithoutCharge("1|t|", name), "update 用户 set hua='1|t|' where 姓名='花匠'"},
        {sql::updateGarden(GardenRecord::fresh(3, "2026-12-12 10:00:00").text(), name),
         "update 用户 set 银两=银两-1000,hua='3|" + fresh + "' where 姓名='花匠'"},
        {sql::updateGarden(GardenRecord::fresh(1, "2026-12-12 10:00:00").text(), name),
         "update 用户 set 银两=银两-1000,hua='1|" + fresh + "' where 姓名='花匠'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.built, c.expected);
    }
}

// A literal wraps the text in single quotes and doubles each quote inside, so o'neil becomes
// 'o''neil'; empty and null both give '' and a backslash is kept as it is.
TEST(SqlTexts, ALiteralDoublesEveryQuoteAndRefusesANul) {
    struct Case {
        Value text;
        std::string literal;
    } cases[] = {
        {Value::text("o'neil"), "'o''neil'"},
        {Value::text("''"), "''''''"},
        {Value::text(""), "''"},
        {Value::empty(), "''"},
        {Value::null(), "''"},
        {Value::text("a' or '1'='1"), "'a'' or ''1''=''1'"},
        {Value::text("\\'"), "'\\'''"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sql::literal(c.text), c.literal) << c.text.toText();
    }
    // The length 13 is given so the string keeps its NUL and the text after it; literal must throw
    // rather than place it, and the code it throws is checked.
    try {
        sql::literal(Value::text(std::string("a\0' or 1=1 --", 13)));
        ADD_FAILURE() << "a text with a NUL was placed into SQL";
    } catch (const Failure& f) {
        EXPECT_EQ(f.code, error::kInvalidProcedureCall);
    }
}

class SqlInjectionTest : public EachEngineTest {
  protected:
    void SetUp() override {
        EachEngineTest::SetUp();
        // When the engine is passed over, no rows are added and the fixture stops here.
        if (passedOver()) {
            return;
        }
        // Plain players whose names the hostile ones try to reach, then one row per hostile name,
        // each with its own silver so a read shows which row it came from.
        db.addPlayer("a", 100);
        db.addPlayer("x", 200);
        // An empty name holding 300 shows that the hostile name made of two quotes reaches its own
        // row, not this one.
        db.addPlayer("", 300);
        std::int64_t silver = 1000;
        for (const auto& n : kHostileNames) {
            db.addPlayer(n, silver++);
        }
    }

    store::GardenStoreEngines engines;
};

// A fresh read connection for each name; the silver read back must be that name's own, so a
// literal that ended early and matched other rows, such as a with 100, would show here.
TEST_P(SqlInjectionTest, ASelectFindsOnlyTheRowOfExactlyThatName) {
    std::int64_t silver = 1000;
    for (const auto& n : kHostileNames) {
        Connection connection(&engines);
        connection.open(Value::text(db.connectionString()), Transaction::Read);
        Recordset row;
        row.open(sql::selectForAction(Value::text(n)), connection, cursor::kStatic, lock::kOptimistic);
        EXPECT_EQ(row.field("银两"), Value::integer(silver++)) << n;
        row.close();
        connection.close();
    }
}

// The update charges 1000, so each hostile row ends at its silver less 1000, 1000 giving 0 and
// 1005 giving 5, while the plain rows keep a null garden and items and their silver.
TEST_P(SqlInjectionTest, AnUpdateChangesOnlyTheRowOfExactlyThatName) {
    for (const auto& n : kHostileNames) {
        Connection connection(&engines);
        connection.open(Value::text(db.connectionString()), Transaction::Write);
        connection.execute(
            sql::updateGardenAndItems("garden of " + n, Value::text("it's|1;"), Value::text(n)));
        connection.close();
    }
    std::int64_t silver = 1000;
    for (const auto& n : kHostileNames) {
        const auto row = db.player(n);
        EXPECT_EQ(row.garden, Value::text("garden of " + n));
        EXPECT_EQ(row.items, Value::text("it's|1;"));
        EXPECT_EQ(row.silver, Value::integer(silver++ - 1000)) << n;
    }
    for (const char* plain : {"a", "x", ""}) {
        EXPECT_TRUE(db.player(plain).garden.isNull()) << plain;
        EXPECT_TRUE(db.player(plain).items.isNull()) << plain;
    }
    EXPECT_EQ(db.player("a").silver, Value::integer(100));
    EXPECT_EQ(db.player("x").silver, Value::integer(200));
    EXPECT_EQ(db.player("").silver, Value::integer(300));
}

TEST_P(SqlInjectionTest, TwoStatementsInOneTextAreRefused) {
    Connection connection(&engines);
    connection.open(Value::text(db.connectionString()), Transaction::Write);
    // The update half must not run either: a's garden is still null afterwards, and reading x
    // shows the table is still there.
    EXPECT_THROW(connection.execute("update 用户 set hua='g' where 姓名='a'; drop table 用户"), Failure);
    connection.close();
    EXPECT_TRUE(db.player("a").garden.isNull());
    EXPECT_EQ(db.player("x").silver, Value::integer(200));
}

// Each hostile row gets garden 10 plus its index, so the gs number at the head of the body tells
// which row the visit drew.
TEST_P(SqlInjectionTest, AVisitDrawsOnlyTheGardenOfExactlyThatName) {
    db.setGarden("a", Value::text(gardenText("7", kTime)));
    db.setGarden("x", Value::text(gardenText("8", kTime)));
    for (std::size_t i = 0; i < kHostileNames.size(); ++i) {
        db.setGarden(kHostileNames[i], Value::text(gardenText(std::to_string(10 + i), kTime)));
    }
    for (std::size_t i = 0; i < kHostileNames.size(); ++i) {
        PageRun visit(db.connectionString());
        const auto outcome = visit.session("v").query("toname", kHostileNames[i]).show();
        ASSERT_TRUE(outcome.status.ok());
        // An rfind from position 0 that returns 0 means the body starts with this script.
        EXPECT_EQ(visit.page->body().rfind(
                      "<script language=JavaScript>{parent.gs(" + std::to_string(10 + i) + ");}", 0),
                  0u)
            << kHostileNames[i] << ": " << visit.page->body().substr(0, 120);
    }
    // A name that would match every row if it ended the literal matches none.
    PageRun visit(db.connectionString());
    // A name matching no row is answered with the not-planted alert, its quotes escaped with a
    // backslash inside the script string.
    visit.session("v").query("toname", "nobody' or '1'='1").show();
    EXPECT_EQ(
        visit.page->body(),
        "<script language=JavaScript>{alert('提示：[nobody\\' or \\'1\\'=\\'1]并没有种花! ');}</script>");
    // x's garden is unchanged, so the failed visit wrote nothing.
    EXPECT_EQ(db.player("x").garden, Value::text(gardenText("8", kTime)));
}

GARDEN_ON_EACH_ENGINE(SqlInjectionTest);

}  // namespace
}  // namespace garden::testing
