// The SQLite connection's kept statements: a select kept for one player answers for every other
// exactly as a statement prepared afresh from the same text, and texts the cache must not
// reshape are still answered as they are.

#include "store/sqlite/statement_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "myhua/frame/failure.h"
#include "myhua/frame/sql_texts.h"
#include "store/sqlite/sqlite_engine.h"
#include "tests/support/test_database.h"
#include "tests/support/value_printer.h"

namespace garden::testing {
namespace {

// The first row of `sql` read from a statement prepared for it alone.
std::optional<StoreRow> freshRow(const std::string& path, const std::string& sql) {
    // Opens its own connection and prepares a statement for this text alone, so no kept statement
    // is involved. Names and values are taken from the first row only.
    store::SqliteDatabase db(path, /*create=*/false);
    store::SqliteStatement statement(db, sql);
    if (!statement.step()) {
        return std::nullopt;
    }
    StoreRow row;
    for (int i = 0; i < statement.columnCount(); ++i) {
        row.columns.emplace_back(statement.columnName(i), statement.column(i));
    }
    return row;
}

// Passes when both are missing. Otherwise names and values must match column for column, in order.
void expectSameRow(const std::optional<StoreRow>& kept, const std::optional<StoreRow>& fresh,
                   const std::string& sql) {
    ASSERT_EQ(kept.has_value(), fresh.has_value()) << sql;
    if (!kept) {
        return;
    }
    ASSERT_EQ(kept->columns.size(), fresh->columns.size()) << sql;
    for (std::size_t i = 0; i < kept->columns.size(); ++i) {
        EXPECT_EQ(kept->columns[i].first, fresh->columns[i].first) << sql;
        EXPECT_EQ(kept->columns[i].second, fresh->columns[i].second) << sql << " column " << i;
    }
}

class StatementCacheTest : public ::testing::Test {
  protected:
    StatementCacheTest() {
        // Each player's garden text holds its own name, so a row answered for the wrong player
        // shows up as a different garden.
        for (const auto& [name, silver, member, level] : players) {
            db.addPlayer(name, silver, member, level);
            db.setGarden(name, Value::text("3|2026-12-12 10:00:00|" + name + "|"));
        }
        // Only O'Brien gets items. The others keep whatever addPlayer leaves.
        db.setItems("O'Brien", Value::text("花|2;"));
    }
    struct Player {
        std::string name;
        std::int64_t silver;
        bool member;
        std::int64_t level;
    };
    // The names stress a reshaped literal: one holds a quote, one is two quotes, one is all
    // digits, and one mixes Chinese, a space and an emoji. O'Brien's silver, 9007199254740993, is
    // 2^53 + 1, which a double cannot hold exactly.
    std::vector<Player> players = {{"小明", 10000, false, 0},
                                   {"O'Brien", 9007199254740993, true, 2},
                                   {"''", -5, false, 0},
                                   {"123", 0, true, 0},
                                   {"玩家 🌸", 1, false, 7}};
    TestDatabase db;
};

TEST_F(StatementCacheTest, AKeptSelectAnswersEveryPlayerAsAFreshOne) {
    store::SqliteEngineConnection connection(db.path());
    connection.begin(Transaction::Read);
    std::vector<std::string> names;
    for (const auto& p : players) {
        names.push_back(p.name);
    }
    // A name with no row, for which the kept and the fresh statement must both give nothing.
    names.push_back("nobody");
    // The second round finds every statement already kept, so it checks answers given from the
    // cache and not from a first preparation.
    for (int round = 0; round < 2; ++round) {
        for (const auto& name : names) {
            for (const std::string& sql :
                 {sql::selectForAction(Value::text(name)), sql::selectForVisit(Value::text(name))}) {
                expectSameRow(connection.selectFirstRow(sql, 3, 3), freshRow(db.path(), sql), sql);
            }
        }
    }
    connection.commit();
}

TEST_F(StatementCacheTest, AKeptUpdateWritesEveryPlayersOwnRow) {
    store::SqliteEngineConnection connection(db.path());
    for (const auto& p : players) {
        connection.begin(Transaction::Write);
        // The new garden text holds quotes and the player's own name, so a statement kept from an
        // earlier player would write the wrong text or the wrong row.
        connection.execute(sql::updateGarden("new '" + p.name + "'|", Value::text(p.name)));
        connection.commit();
    }
    for (const auto& p : players) {
        EXPECT_EQ(db.player(p.name).garden, Value::text("new '" + p.name + "'|"));
        // The update also charges 1000 silver, as the expectation shows. For example, O'Brien's
        // 9007199254740993 becomes 9007199254739993.
        EXPECT_EQ(db.player(p.name).silver, Value::integer(p.silver - 1000));
    }
}

// Texts whose literals name a column or stand where no parameter may are answered as they are.
TEST_F(StatementCacheTest, TextsThatCannotBeReshapedAreAnsweredAsTheyAre) {
    store::SqliteEngineConnection connection(db.path());
    connection.begin(Transaction::Read);
    for (const std::string sql :
         {"select 'abc', hua from 用户 where 姓名='小明'", "select upper('abc') from 用户 where 姓名='小明'",
          "select 'x' as named, (select 'y') from 用户 where 姓名='123'",
          "select x'00ff' as bytes, 银两 from 用户 where 姓名='123'",
          "select hua from 用户 where 姓名 like '玩家%'"}) {
        // Each text is asked twice, so the second answer comes after the connection has already
        // seen the text once.
        for (int round = 0; round < 2; ++round) {
            expectSameRow(connection.selectFirstRow(sql, 3, 3), freshRow(db.path(), sql), sql);
        }
    }
    connection.commit();
}

TEST_F(StatementCacheTest, AFailingKeptStatementFailsAloneAndNamesItsText) {
    db.exec("CREATE TABLE limited (姓名 TEXT PRIMARY KEY, n INTEGER CHECK (n < 10))");
    store::SqliteEngineConnection connection(db.path());
    connection.begin(Transaction::Write);
    // INTEGER affinity stores the text '5' as the number 5, so the check sees 5 < 10.
    connection.execute("insert into limited values ('a', '5')");
    try {
        // '50' becomes 50 and breaks the check, and the failure must carry this statement's text.
        connection.execute("insert into limited values ('b', '50')");
        FAIL() << "the check constraint let 50 in";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.code, error::kDatabase);
        EXPECT_NE(failure.description.find("insert into limited values ('b', '50')"), std::string::npos)
            << failure.description;
    }
    // The transaction goes on after the failed insert. With 'c' written, a and c give a count of 2
    // and a sum of 5 + 7 = 12.
    connection.execute("insert into limited values ('c', '7')");
    connection.commit();
    auto row = freshRow(db.path(), "select count(*) as kept, sum(n) as total from limited");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->columns[0].second, Value::integer(2));
    EXPECT_EQ(row->columns[1].second, Value::integer(12));
}

TEST_F(StatementCacheTest, KeepsAtMostItsCapacityAndStaysRight) {
    store::SqliteDatabase sqlite(db.path(), /*create=*/false);
    // There is room for two statements while three shapes are asked in turn, so each pass must
    // drop one and prepare it again.
    store::StatementCache cache(sqlite, 2);
    const std::vector<std::string> shapes = {"select 银两 from 用户 where 姓名='%'",
                                             "select hua from 用户 where 姓名='%'",
                                             "select 会员 from 用户 where 姓名='%'"};
    for (int round = 0; round < 3; ++round) {
        for (std::size_t player = 0; player < players.size(); ++player) {
            for (std::string sql : shapes) {
                // Every text names O'Brien with its quote doubled, so each pass over the players
                // asks the same three texts.
                sql.replace(sql.find('%'), 1, "O''Brien");
                auto statement = cache.statementFor(sql);
                ASSERT_TRUE(statement.step());
                expectSameRow(StoreRow{{{statement.columnName(0), statement.column(0)}}},
                              freshRow(db.path(), sql), sql);
            }
        }
        EXPECT_LE(cache.size(), 2U);
    }
}

}  // namespace
}  // namespace garden::testing
