// What every store engine must do for the component, through StoreEngines and EngineConnection
// only (the operator's PlayerAdmin adds the rows): transactions, a failing statement alone, the
// kind of each column's value, literals and names, and two requests at once. Each engine of the
// build runs all of it unchanged.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <latch>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "myhua/frame/failure.h"
#include "myhua/frame/store_engine.h"
#include "store/engines.h"
#include "store/player_admin.h"
#include "tests/support/engine_fixtures.h"
#include "tests/support/failure_code.h"
#include "tests/support/value_printer.h"

namespace garden::testing {
namespace {

// The engines that must keep the contract. A new engine is one more line.
const EngineUnderTest kEngines[] = {
    {"SQLite", freshSqliteDatabase, "sqlite:/nonexistent/folder/players.db"},
    {"OdbcSQLite", freshOdbcSqliteDatabase, "Driver=SQLite3;Database=/nonexistent/folder/players.db"},
    {"PostgreSQL", freshPostgresDatabase, "postgresql:///garden?host=/nonexistent/folder&connect_timeout=2"},
    {"OdbcPostgreSQL", freshOdbcPostgresDatabase,
     "Driver={PostgreSQL ANSI};Servername=/nonexistent/folder;Database=garden;UID=garden"},
    {"OdbcMariaDB", freshOdbcMariadbDatabase,
     "Driver={MariaDB Unicode};Socket=/nonexistent/folder/mysqld.sock;UID=root"},
};

// The cursor and lock numbers the component passes (static, optimistic).
constexpr int kCursor = 3;
constexpr int kLock = 3;

// 2^53 + 1 = 9007199254740993, the first whole number a double cannot represent exactly, so it
// shows whether an engine passes whole numbers through a double.
constexpr std::int64_t kBeyondDouble = (std::int64_t{1} << 53) + 1;
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// 姓名 as a quoted SQL literal, a quote inside doubled.
std::string quoted(const std::string& text) {
    // For example, O'Brien becomes 'O''Brien'. Every other byte is copied, so multibyte UTF-8
    // names pass unchanged.
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'') {
            out += '\'';
        }
    }
    return out + "'";
}

// Returns a pointer into row, valid only while row lives. When a name appears twice the first
// occurrence wins, and it is null when the column is absent.
const Value* field(const StoreRow& row, const std::string& name) {
    for (const auto& [column, value] : row.columns) {
        if (column == name) {
            return &value;
        }
    }
    return nullptr;
}

class StoreConformance : public ::testing::TestWithParam<EngineUnderTest> {
  protected:
    void SetUp() override {
        // Each test gets a fresh database from its engine's factory, and the admin works on the
        // same connection string.
        database_ = GetParam().freshDatabase();
        admin_ = store::openPlayerAdmin(connectionString(), /*create=*/false);
    }

    std::string connectionString() const { return database_->connectionString(); }
    // A new connection on each call, all from the one engines_ object.
    std::unique_ptr<EngineConnection> connect() { return engines_.connect(connectionString()); }

    void addPlayer(const std::string& name, std::int64_t silver, bool member = false,
                   std::int64_t level = 0) {
        admin_->addPlayer({name, silver, member, level});
    }

    // One select in a read transaction of its own.
    std::optional<StoreRow> selectOnce(const std::string& sql) {
        auto connection = connect();
        connection->begin(Transaction::Read);
        auto row = connection->selectFirstRow(sql, kCursor, kLock);
        connection->commit();
        return row;
    }

    // One statement in a write transaction of its own.
    void executeOnce(const std::string& sql) {
        auto connection = connect();
        connection->begin(Transaction::Write);
        connection->execute(sql);
        connection->commit();
    }

    // A column of a player's row, read in a transaction of its own; Empty when there is no row.
    Value columnOf(const std::string& player, const std::string& column) {
        // The player name is quoted, while the column name is pasted as it is.
        const auto row = selectOnce("select " + column + " from 用户 where 姓名=" + quoted(player));
        if (!row) {
            return Value::empty();
        }
        const Value* value = field(*row, column);
        return value != nullptr ? *value : Value::empty();
    }

    store::GardenStoreEngines engines_;
    std::unique_ptr<EngineDatabase> database_;
    std::unique_ptr<store::PlayerAdmin> admin_;
};

// --- Transactions -------------------------------------------------------------------------------

TEST_P(StoreConformance, ATransactionIsKeptOnlyWhenCommitted) {
    // Each case uses a player of its own, 玩家0, 玩家1 and 玩家2, so one ending cannot affect another
    // case's check.
    struct Case {
        const char* ending;
        std::function<void(std::unique_ptr<EngineConnection>&)> end;
        bool kept;
    } cases[] = {
        {"commit", [](auto& c) { c->commit(); }, true},
        {"rollback", [](auto& c) { c->rollback(); }, false},
        {"connection dropped without commit", [](auto& c) { c.reset(); }, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ending);
        const std::string player = "玩家" + std::to_string(n++);
        addPlayer(player, 5000);
        auto connection = connect();
        connection->begin(Transaction::Write);
        connection->execute("update 用户 set 银两=银两-1000,hua='changed' where 姓名=" + quoted(player));
        // The transaction sees its own change before it ends.
        const auto own =
            connection->selectFirstRow("select 银两 from 用户 where 姓名=" + quoted(player), kCursor, kLock);
        ASSERT_TRUE(own.has_value());
        EXPECT_EQ(*field(*own, "银两"), Value::integer(4000));
        // The dropped case resets the connection here, so the reset below is a no-op for it. For
        // the other cases that reset closes the connection before the checks read.
        c.end(connection);
        connection.reset();

        EXPECT_EQ(columnOf(player, "银两"), Value::integer(c.kept ? 4000 : 5000));
        // A newly added player's hua reads as null, as the test expects, so null means the update
        // was undone.
        EXPECT_EQ(columnOf(player, "hua"), c.kept ? Value::text("changed") : Value::null());
    }
}

// Rollback, then commit, on the same connection, so an engine must fully end one transaction
// before the next begins. The read must see 2, from the committed one.
TEST_P(StoreConformance, AConnectionServesOneTransactionAfterAnother) {
    addPlayer("甲", 5000);
    auto connection = connect();
    connection->begin(Transaction::Write);
    connection->execute("update 用户 set 银两=1 where 姓名='甲'");
    connection->rollback();
    connection->begin(Transaction::Write);
    connection->execute("update 用户 set 银两=2 where 姓名='甲'");
    connection->commit();
    connection->begin(Transaction::Read);
    const auto row = connection->selectFirstRow("select 银两 from 用户 where 姓名='甲'", kCursor, kLock);
    connection->commit();
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(*field(*row, "银两"), Value::integer(2));
}

// --- A failing statement fails alone ------------------------------------------------------------

TEST_P(StoreConformance, AFailingStatementFailsAloneInsideATransaction) {
    // Silvers of 1000, 2000 and 3000 let the checks below show whether any part of a failed
    // statement stayed.
    addPlayer("甲", 1000);
    addPlayer("乙", 2000);
    addPlayer("丙", 3000);
    struct Case {
        const char* what;
        std::string sql;
        bool select;
    } cases[] = {
        {"unknown column", "update 用户 set 无此列=1 where 姓名='甲'", false},
        {"unknown table", "update 无此表 set hua='x'", false},
        {"syntax error", "update 用户 set where", false},
        {"null name", "update 用户 set 姓名=null where 姓名='甲'", false},
        {"name taken", "update 用户 set 姓名='乙' where 姓名='甲'", false},
        // Changes 甲's and 乙's silver, then meets the taken name on 丙's row: none of it stays.
        {"name taken after other rows changed",
         "update 用户 set 银两=银两+7,姓名=case when 姓名='丙' then '甲' else 姓名 end", false},
        {"two statements in one text",
         "update 用户 set 银两=0 where 姓名='甲'; update 用户 set 银两=0 where 姓名='乙'", false},
        {"select of an unknown column", "select 无此列 from 用户 where 姓名='甲'", true},
    };
    // Each round writes new before and after texts, so a value left by an earlier case cannot
    // satisfy this one.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = "before " + std::to_string(n);
        const std::string after = "after " + std::to_string(n++);
        auto connection = connect();
        connection->begin(Transaction::Write);
        connection->execute("update 用户 set hua=" + quoted(before) + " where 姓名='甲'");
        // Every kind of failure, the select included, must report kDatabase without ending the
        // transaction.
        EXPECT_EQ(failureCode([&] {
                      if (c.select) {
                          (void)connection->selectFirstRow(c.sql, kCursor, kLock);
                      } else {
                          connection->execute(c.sql);
                      }
                  }),
                  error::kDatabase);
        // The transaction goes on: it still sees the earlier statement and takes later ones.
        const auto seen = connection->selectFirstRow("select hua from 用户 where 姓名='甲'", kCursor, kLock);
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(*field(*seen, "hua"), Value::text(before));
        // A later statement must still succeed in the same transaction, on another row and column.
        connection->execute("update 用户 set w7=" + quoted(after) + " where 姓名='乙'");
        connection->commit();
        connection.reset();

        EXPECT_EQ(columnOf("甲", "hua"), Value::text(before));
        EXPECT_EQ(columnOf("乙", "w7"), Value::text(after));
        // Silver is unchanged for all three players, so neither a half-done multi-row update nor
        // the first of the two statements may remain.
        EXPECT_EQ(columnOf("甲", "银两"), Value::integer(1000));
        EXPECT_EQ(columnOf("乙", "银两"), Value::integer(2000));
        EXPECT_EQ(columnOf("丙", "银两"), Value::integer(3000));
    }
}

// The unreachable strings point at a missing folder, so connecting fails with kInvalidConnection.
// An unknown table and a malformed select fail with kDatabase.
TEST_P(StoreConformance, EngineErrorsAndUnreachableDatabasesFailWithTheirCodes) {
    EXPECT_EQ(failureCode([&] { engines_.connect(GetParam().unreachable); }), error::kInvalidConnection);
    EXPECT_EQ(failureCode([&] { executeOnce("update 无此表 set hua='x'"); }), error::kDatabase);
    EXPECT_EQ(failureCode([&] { selectOnce("select from where"); }), error::kDatabase);
}

// --- Values -------------------------------------------------------------------------------------

struct RowCase {
    const char* what;
    store::NewPlayer player;
    Value garden;               // hua as the admin sets it
    Value items;                // w7 as the admin sets it
    std::string update;         // then run through the engine (where 姓名 is added); may be empty
    std::vector<Value> expect;  // 姓名, 银两, 会员, 会员等级, hua, w7
};

const std::vector<RowCase>& rowCases() {
    // Built once, on the first call, and shared by reference afterwards. In the big-numbers case
    // -9223372036854775807 is kMin + 1. The texts 007 and the 20-digit number must come back as
    // text, not as 7 or as a number beyond a 64-bit integer.
    static const std::vector<RowCase> cases = {
        {"ordinary",
         {"甲", 5000, true, 3},
         Value::text("1|2024-05-01 10:00:00|0;0;0|"),
         Value::text("种子,2"),
         "",
         {Value::text("甲"), Value::integer(5000), Value::boolean(true), Value::integer(3),
          Value::text("1|2024-05-01 10:00:00|0;0;0|"), Value::text("种子,2")}},
        {"nulls as stored by the admin",
         {"乙", 0, false, 0},
         Value::null(),
         Value::null(),
         "",
         {Value::text("乙"), Value::integer(0), Value::boolean(false), Value::integer(0), Value::null(),
          Value::null()}},
        {"nulls in the number and yes/no columns",
         {"丙", 10, true, 1},
         Value::text(""),
         Value::text(""),
         "update 用户 set 银两=null,会员=null,会员等级=null",
         {Value::text("丙"), Value::null(), Value::null(), Value::null(), Value::text(""), Value::text("")}},
        {"whole numbers beyond a double",
         {"丁", kMax, false, kBeyondDouble},
         Value::text("x"),
         Value::text("y"),
         "",
         {Value::text("丁"), Value::integer(kMax), Value::boolean(false), Value::integer(kBeyondDouble),
          Value::text("x"), Value::text("y")}},
        {"smallest whole number",
         {"戊", kMin, false, -kBeyondDouble},
         Value::null(),
         Value::null(),
         "",
         {Value::text("戊"), Value::integer(kMin), Value::boolean(false), Value::integer(-kBeyondDouble),
          Value::null(), Value::null()}},
        {"negative silver after a charge",
         {"己", 500, false, 0},
         Value::null(),
         Value::null(),
         "update 用户 set 银两=银两-1000",
         {Value::text("己"), Value::integer(-500), Value::boolean(false), Value::integer(0), Value::null(),
          Value::null()}},
        {"big whole numbers written by a statement",
         {"庚", 0, false, 0},
         Value::null(),
         Value::null(),
         "update 用户 set 银两=9007199254740993,会员等级=-9223372036854775807,会员=true",
         {Value::text("庚"), Value::integer(kBeyondDouble), Value::boolean(true), Value::integer(kMin + 1),
          Value::null(), Value::null()}},
        {"texts that read as numbers stay texts",
         {"辛", 1, false, 0},
         Value::text("007"),
         Value::text("12345678901234567890"),
         "",
         {Value::text("辛"), Value::integer(1), Value::boolean(false), Value::integer(0), Value::text("007"),
          Value::text("12345678901234567890")}},
    };
    return cases;
}

TEST_P(StoreConformance, EachDeclaredColumnGivesItsKindOfValue) {
    const char* columns[] = {"姓名", "银两", "会员", "会员等级", "hua", "w7"};
    for (const auto& c : rowCases()) {
        SCOPED_TRACE(c.what);
        // The admin adds the row and sets hua and w7. Then the optional update runs through the
        // engine, with a where on the player's name appended.
        admin_->addPlayer(c.player);
        ASSERT_TRUE(admin_->setGarden(c.player.name, c.garden));
        ASSERT_TRUE(admin_->setItems(c.player.name, c.items));
        if (!c.update.empty()) {
            executeOnce(c.update + " where 姓名=" + quoted(c.player.name));
        }
        const auto row =
            selectOnce("select 姓名,银两,会员,会员等级,hua,w7 from 用户 where 姓名=" + quoted(c.player.name));
        ASSERT_TRUE(row.has_value());
        // Six columns, named as selected and in select order, each compared with its expected
        // value and kind.
        ASSERT_EQ(row->columns.size(), 6u);
        for (std::size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(row->columns[i].first, columns[i]);
            EXPECT_EQ(row->columns[i].second, c.expect[i]) << columns[i];
        }
    }
}

TEST_P(StoreConformance, ColumnsComeInTheOrderOfTheSelect) {
    addPlayer("甲", 5000, true, 2);
    // The third select names 银两 twice, and both columns must come back under that name.
    const std::vector<std::vector<std::string>> selects = {
        {"w7", "会员等级", "姓名", "hua", "会员", "银两"},
        {"hua"},
        {"银两", "hua", "银两"},
    };
    for (const auto& names : selects) {
        std::string sql = "select ";
        for (std::size_t i = 0; i < names.size(); ++i) {
            sql += (i > 0 ? "," : "") + names[i];
        }
        SCOPED_TRACE(sql);
        const auto row = selectOnce(sql + " from 用户 where 姓名='甲'");
        ASSERT_TRUE(row.has_value());
        std::vector<std::string> got;
        for (const auto& column : row->columns) {
            got.push_back(column.first);
        }
        EXPECT_EQ(got, names);
    }
}

TEST_P(StoreConformance, ASelectWithoutAMatchingRowGivesNothing) {
    // Checked first against the empty table, then with one row present against non-matching
    // conditions.
    EXPECT_FALSE(selectOnce("select 银两 from 用户 where 姓名='甲'").has_value()) << "empty table";
    addPlayer("甲", 5000);
    EXPECT_TRUE(selectOnce("select 银两 from 用户 where 姓名='甲'").has_value());
    // A different name, 甲 with a trailing space, an empty name and a false condition must all give
    // no row.
    for (const char* sql : {"select 银两 from 用户 where 姓名='乙'", "select 银两 from 用户 where 姓名='甲 '",
                            "select 银两 from 用户 where 姓名=''", "select 银两 from 用户 where 1=0"}) {
        EXPECT_FALSE(selectOnce(sql).has_value()) << sql;
    }
}

// --- Literals and names -------------------------------------------------------------------------

TEST_P(StoreConformance, AQuoteDoubledInsideALiteralIsOneQuote) {
    addPlayer("O'Brien", 5000);
    // O, the part of O'Brien before the quote, is added so a literal cut at the quote would hit
    // the wrong row. Its hua must stay null.
    addPlayer("O", 100);
    // 'it''s a ''garden''' reads as it's a 'garden', and '''' reads as one quote.
    executeOnce("update 用户 set hua='it''s a ''garden''',w7='''' where 姓名='O''Brien'");
    const auto row = selectOnce("select 姓名,银两,hua,w7 from 用户 where 姓名='O''Brien'");
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(*field(*row, "姓名"), Value::text("O'Brien"));
    EXPECT_EQ(*field(*row, "银两"), Value::integer(5000));
    EXPECT_EQ(*field(*row, "hua"), Value::text("it's a 'garden'"));
    EXPECT_EQ(*field(*row, "w7"), Value::text("'"));
    EXPECT_EQ(columnOf("O", "hua"), Value::null());
}

TEST_P(StoreConformance, UnicodeNamesAreKeptByteForByteAndTellApart) {
    // é written precomposed and as e with a combining acute accent are two names.
    const std::string names[] = {"花园主人", "🌸🌼花", "\xC3\xA9", "e\xCC\x81", "Zoë 🐝", "가"};
    // Each name gets a distinct silver, 100 to 105, so a row found under the wrong name shows a
    // wrong number.
    std::int64_t silver = 100;
    for (const auto& name : names) {
        addPlayer(name, silver++);
    }
    silver = 100;
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        // The garden text appends 的花 to the name, so each player's update is told apart.
        executeOnce("update 用户 set hua=" + quoted(name + "的花") + " where 姓名=" + quoted(name));
        const auto row = selectOnce("select 姓名,银两,hua from 用户 where 姓名=" + quoted(name));
        ASSERT_TRUE(row.has_value());
        EXPECT_EQ(*field(*row, "姓名"), Value::text(name));
        EXPECT_EQ(*field(*row, "银两"), Value::integer(silver++));
        EXPECT_EQ(*field(*row, "hua"), Value::text(name + "的花"));
    }
}

// --- Two requests at once -----------------------------------------------------------------------

// Each thread runs request after request that reads the silver and writes it back one higher,
// as the component's actions read the row and then update it.
TEST_P(StoreConformance, TwoWritersOfOnePlayerLoseNoUpdate) {
    addPlayer("甲", 0);
    constexpr int kThreads = 2;
    constexpr int kIncrements = 150;
    // Both threads wait here and then start together, so their requests overlap.
    std::latch start(kThreads);
    std::mutex errorsMutex;
    std::vector<std::string> errors;
    auto writer = [&] {
        start.arrive_and_wait();
        for (int i = 0; i < kIncrements; ++i) {
            try {
                // A new connection for each request, as separate requests would have.
                auto connection = connect();
                connection->begin(Transaction::Write);
                const auto row =
                    connection->selectFirstRow("select 银两 from 用户 where 姓名='甲'", kCursor, kLock);
                // Reads, then writes the value plus one. If two requests used the same read, an
                // increment would be lost and the total would fall below 300. A failed request is
                // noted as an error instead.
                const std::int64_t silver = *field(*row, "银两")->exactWhole64();
                connection->execute("update 用户 set 银两=" + std::to_string(silver + 1) +
                                    " where 姓名='甲'");
                connection->commit();
            } catch (const Failure& failure) {
                const std::lock_guard lock(errorsMutex);
                errors.push_back(failure.description);
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back(writer);
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_TRUE(errors.empty()) << errors.size() << " requests failed, the first: " << errors.front();
    // 2 × 150 = 300.
    EXPECT_EQ(columnOf("甲", "银两"), Value::integer(kThreads * kIncrements));
}

TEST_P(StoreConformance, AReadTransactionSeesOneStateWhileAWriterCommits) {
    addPlayer("甲", 1000);
    addPlayer("乙", 1000);
    auto reader = connect();
    // The reader's transaction starts and makes its first read before the writer runs.
    reader->begin(Transaction::Read);
    const auto first = reader->selectFirstRow("select 银两 from 用户 where 姓名='甲'", kCursor, kLock);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*field(*first, "银两"), Value::integer(1000));

    // Another request moves 300 silver from 甲 to 乙 and commits while the reader is open.
    auto writer = connect();
    writer->begin(Transaction::Write);
    writer->execute("update 用户 set 银两=银两-300 where 姓名='甲'");
    writer->execute("update 用户 set 银两=银两+300 where 姓名='乙'");
    // Committed while the reader's transaction is still open.
    writer->commit();

    for (const char* player : {"甲", "乙"}) {
        const auto row = reader->selectFirstRow(
            std::string("select 银两 from 用户 where 姓名='") + player + "'", kCursor, kLock);
        ASSERT_TRUE(row.has_value());
        // Both still read 1000. The reader keeps the state of its first read, so it sees neither
        // half of the move, even on 乙's row, which it first reads after the commit.
        EXPECT_EQ(*field(*row, "银两"), Value::integer(1000)) << player << " within the reader's transaction";
    }
    reader->commit();
    // After the reader ends, a new transaction sees 1000 − 300 = 700 and 1000 + 300 = 1300.
    EXPECT_EQ(columnOf("甲", "银两"), Value::integer(700));
    EXPECT_EQ(columnOf("乙", "银两"), Value::integer(1300));
}

// Transfers run while another thread reads both rows inside read transactions: every read
// transaction sees the total the transfers keep.
TEST_P(StoreConformance, ReadTransactionsNeverSeeHalfATransfer) {
    addPlayer("甲", 100000);
    addPlayer("乙", 100000);
    constexpr int kTransfers = 150;
    // Counts the transfer thread and this thread, so the reads begin together with the transfers.
    std::latch start(2);
    std::mutex errorsMutex;
    std::vector<std::string> errors;
    auto note = [&](std::string text) {
        const std::lock_guard lock(errorsMutex);
        errors.push_back(std::move(text));
    };
    std::thread transfers([&] {
        start.arrive_and_wait();
        for (int i = 0; i < kTransfers; ++i) {
            try {
                auto connection = connect();
                connection->begin(Transaction::Write);
                // Transfer i moves i silver from 甲 to 乙, so the sum of 200000 holds after each
                // commit.
                connection->execute("update 用户 set 银两=银两-" + std::to_string(i) + " where 姓名='甲'");
                connection->execute("update 用户 set 银两=银两+" + std::to_string(i) + " where 姓名='乙'");
                connection->commit();
            } catch (const Failure& failure) {
                note("transfer: " + failure.description);
            }
        }
    });
    start.arrive_and_wait();
    for (int i = 0; i < kTransfers; ++i) {
        try {
            auto connection = connect();
            connection->begin(Transaction::Read);
            const auto a =
                connection->selectFirstRow("select 银两 from 用户 where 姓名='甲'", kCursor, kLock);
            const auto b =
                connection->selectFirstRow("select 银两 from 用户 where 姓名='乙'", kCursor, kLock);
            connection->commit();
            // The two reads come from one read transaction, so their sum must be 200000 whatever
            // transfers commit between them.
            const std::int64_t total =
                *field(*a, "银两")->exactWhole64() + *field(*b, "银两")->exactWhole64();
            if (total != 200000) {
                note("a read transaction saw a total of " + std::to_string(total));
            }
        } catch (const Failure& failure) {
            note("read: " + failure.description);
        }
    }
    transfers.join();
    EXPECT_TRUE(errors.empty()) << errors.size() << " problems, the first: " << errors.front();
    // 0 + 1 + … + 149 = 150 × 149 / 2 = 11175 moved in all, so 甲 ends at 88825 and 乙 at 111175.
    const std::int64_t moved = std::int64_t{kTransfers} * (kTransfers - 1) / 2;
    EXPECT_EQ(columnOf("甲", "银两"), Value::integer(100000 - moved));
    EXPECT_EQ(columnOf("乙", "银两"), Value::integer(100000 + moved));
}

// --- The operator's copy of the table --------------------------------------------------------------

TEST_P(StoreConformance, TheOperatorReadsPagesInNameOrderAndReplacesRowsOnlyWhenTold) {
    // Inserted out of order, since the admin must return them in name order.
    for (const char* name : {"丙", "甲", "乙", "a", "b"}) {
        addPlayer(name, 100);
    }
    EXPECT_EQ(admin_->playerCount(), 5);
    std::vector<std::string> names;
    std::optional<std::string> after;
    // Pages hold at most two rows, each asked for names after the last one seen. Five players give
    // pages of 2, 2 and 1, then an empty page ends the loop.
    for (auto page = admin_->players(after, 2); !page.empty(); page = admin_->players(after, 2)) {
        EXPECT_LE(page.size(), 2u);
        for (const auto& row : page) {
            names.push_back(row.name);
        }
        after = page.back().name;
    }
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    // std::sort orders by bytes, so ASCII a and b come before the Chinese names, and the engine's
    // page order must agree.
    EXPECT_EQ(names, sorted);
    EXPECT_EQ(names.size(), 5u);

    const Value garden = Value::text("it's 1|x|");
    const std::vector<store::PlayerRow> rows = {
        {"a", Value::integer(kMax), Value::boolean(true), Value::integer(2), garden, Value::null()},
        {"新人", Value::integer(kMin), Value::boolean(false), Value::integer(0), Value::null(),
         Value::text("o'b|1;")},
    };
    EXPECT_EQ(admin_->putPlayers(rows, /*overwrite=*/false), 1u);  // "a" exists and stays
    EXPECT_EQ(admin_->readPlayer("a")->silver, Value::integer(100));
    const auto added = admin_->readPlayer("新人");
    ASSERT_TRUE(added);
    EXPECT_EQ(added->silver, Value::integer(kMin));
    EXPECT_EQ(added->items, Value::text("o'b|1;"));
    EXPECT_EQ(added->garden, Value::null());
    // With overwrite true both rows are written, and a is replaced with kMax silver and the given
    // garden.
    EXPECT_EQ(admin_->putPlayers(rows, /*overwrite=*/true), 2u);
    const auto replaced = admin_->readPlayer("a");
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->silver, Value::integer(kMax));
    EXPECT_EQ(replaced->member, Value::boolean(true));
    EXPECT_EQ(replaced->garden, garden);
    // The five original players plus 新人.
    EXPECT_EQ(admin_->playerCount(), 6);
}

// Each engine runs every test above, and each test's name is suffixed with the engine's name.
INSTANTIATE_TEST_SUITE_P(Engines, StoreConformance, ::testing::ValuesIn(kEngines),
                         [](const auto& testParam) { return testParam.param.name; });

}  // namespace
}  // namespace garden::testing
