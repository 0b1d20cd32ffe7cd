// The player store facade over a real SQLite file: connection and record-set rules, the request's
// transaction, rows that other software wrote, and two writers of one file; the operator's copy of
// rows into a SQLite file.

#include <gtest/gtest.h>

#include <sqlite3.h>
#include "tests/support/failure_code.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <latch>
#include <mutex>
#include <string>
#include <thread>

#include "myhua/frame/failure.h"
#include "myhua/frame/player_store.h"
#include "myhua/frame/sql_texts.h"
#include "myhua/garden/member_flag.h"
#include "store/engines.h"
#include "store/sqlite/sqlite_admin.h"
#include "store/sqlite/write_gate.h"
#include "tests/support/test_database.h"

namespace garden::testing {
namespace {

// This wraps a C string as a text Value for the sql:: statement builders.
Value name(const char* n) {
    return Value::text(n);
}

// Each test gets a fresh TestDatabase holding two players. 甲 has 5000 silver, member true and
// level 0. 乙 has 800 silver, member false and level 3.
class PlayerStoreTest : public ::testing::Test {
  protected:
    PlayerStoreTest() {
        db.addPlayer("甲", 5000, true, 0);
        db.addPlayer("乙", 800, false, 3);
    }

    Value connectionString() const { return Value::text(db.connectionString()); }

    TestDatabase db;
    store::GardenStoreEngines engines;
};

TEST_F(PlayerStoreTest, ReadsTheColumnsOfTheSelectedRow) {
    Connection connection(&engines);
    connection.open(connectionString(), Transaction::Read);
    Recordset row;
    row.open(sql::selectForAction(name("乙")), connection, cursor::kStatic, lock::kOptimistic);
    // These values are the ones the fixture stored for 乙. hua and w7 were never set, so they read
    // back null.
    EXPECT_EQ(row.field("银两"), Value::integer(800));
    EXPECT_EQ(row.field("会员"), Value::boolean(false));
    EXPECT_EQ(row.field("会员等级"), Value::integer(3));
    EXPECT_TRUE(row.field("hua").isNull());
    EXPECT_TRUE(row.field("w7").isNull());
    row.close();
    connection.close();
}

// Each misuse case is mapped to the failure code the facade raises for it.
TEST_F(PlayerStoreTest, MisuseFailsWithTheDataAccessNumbers) {
    // Each case starts from an open connection and a record set open on the selected name.
    struct Case {
        const char* what;
        const char* selected;
        std::function<void(Connection&, Recordset&)> use;
        int code;
    } cases[] = {
        {"no row for the name", "nobody", [](Connection&, Recordset& r) { r.field("银两"); },
         error::kNoCurrentRecord},
        {"a column the select does not name", "甲", [](Connection&, Recordset& r) { r.field("姓名"); },
         error::kItemNotFound},
        {"read after the record set is closed", "甲",
         [](Connection&, Recordset& r) {
             r.close();
             r.field("银两");
         },
         error::kObjectClosed},
        {"record set closed twice", "甲",
         [](Connection&, Recordset& r) {
             r.close();
             r.close();
         },
         error::kObjectClosed},
        {"record set opened twice", "甲",
         [](Connection& c, Recordset& r) {
             // Opening a record set that is already open fails with kObjectOpen rather than
             // replacing its row.
             r.open(sql::selectForVisit(name("甲")), c, cursor::kDynamic, lock::kPessimistic);
         },
         error::kObjectOpen},
        {"execute after the connection is closed", "甲",
         [](Connection& c, Recordset&) {
             c.close();
             c.execute(sql::updateGarden("g", name("甲")));
         },
         error::kObjectClosed},
        {"select after the connection is closed", "甲",
         [](Connection& c, Recordset& r) {
             r.close();
             c.close();
             // Opening on a closed connection fails as closed, even though the record set itself
             // was closed properly first.
             r.open(sql::selectForVisit(name("甲")), c, cursor::kDynamic, lock::kPessimistic);
         },
         error::kObjectClosed},
        {"connection closed twice", "甲",
         [](Connection& c, Recordset&) {
             c.close();
             c.close();
         },
         error::kObjectClosed},
        {"connection opened twice", "甲",
         [this](Connection& c, Recordset&) { c.open(connectionString(), Transaction::Read); },
         error::kObjectOpen},
    };
    // A fresh connection and record set are made per case, so objects closed by one case do not
    // reach the next.
    for (const auto& c : cases) {
        Connection connection(&engines);
        connection.open(connectionString(), Transaction::Read);
        Recordset row;
        row.open(sql::selectForVisit(name(c.selected)), connection, cursor::kDynamic, lock::kPessimistic);
        EXPECT_EQ(failureCode([&] { c.use(connection, row); }), c.code) << c.what;
    }
}

// Objects that were constructed but never opened act as closed. Every call fails with
// kObjectClosed, including opening a record set on a connection that was never opened.
TEST_F(PlayerStoreTest, UseBeforeOpenFails) {
    Connection connection(&engines);
    Recordset row;
    EXPECT_EQ(failureCode([&] { connection.execute(sql::updateGarden("g", name("甲"))); }),
              error::kObjectClosed);
    EXPECT_EQ(failureCode([&] { connection.close(); }), error::kObjectClosed);
    EXPECT_EQ(failureCode([&] { row.field("hua"); }), error::kObjectClosed);
    EXPECT_EQ(failureCode([&] { row.open(sql::selectForVisit(name("甲")), connection, 2, 2); }),
              error::kObjectClosed);
}

// An empty, null or bare-prefix string, a file in a missing folder, or a non-SQLite scheme all
// fail with kInvalidConnection.
TEST_F(PlayerStoreTest, AConnectionStringThatNamesNoDatabaseFails) {
    struct Case {
        Value connectionString;
        int code;
    } cases[] = {
        {Value::empty(), error::kInvalidConnection},
        {Value::null(), error::kInvalidConnection},
        {Value::text(""), error::kInvalidConnection},
        {Value::text("sqlite:"), error::kInvalidConnection},
        {Value::text("sqlite:/nonexistent/folder/players.db"), error::kInvalidConnection},
        {Value::text("postgresql://localhost/game"), error::kInvalidConnection},
    };
    for (const auto& c : cases) {
        Connection connection(&engines);
        EXPECT_EQ(failureCode([&] { connection.open(c.connectionString, Transaction::Write); }), c.code)
            << c.connectionString.toText();
        // After a failed open, the connection stays closed.
        EXPECT_EQ(failureCode([&] { connection.execute("select 1"); }), error::kObjectClosed);
    }
}

// The first block closes its connection, which commits. The second drops its connection without
// close, which rolls back. 甲's silver falls from 5000 to 4000 because updateGarden charges 1000
// along with the garden, while 乙 keeps 800 and a null garden.
TEST_F(PlayerStoreTest, CloseCommitsAndAConnectionDroppedWithoutCloseRollsBack) {
    {
        Connection connection(&engines);
        connection.open(connectionString(), Transaction::Write);
        connection.execute(sql::updateGarden("kept", name("甲")));
        connection.close();
    }
    {
        Connection connection(&engines);
        connection.open(connectionString(), Transaction::Write);
        connection.execute(sql::updateGarden("lost", name("乙")));
    }
    EXPECT_EQ(db.player("甲").garden, Value::text("kept"));
    EXPECT_EQ(db.player("甲").silver, Value::integer(4000));
    EXPECT_TRUE(db.player("乙").garden.isNull());
    EXPECT_EQ(db.player("乙").silver, Value::integer(800));
}

TEST_F(PlayerStoreTest, AFailingStatementFailsAloneInsideTheTransaction) {
    Connection connection(&engines);
    connection.open(connectionString(), Transaction::Write);
    connection.execute(sql::updateGarden("first", name("甲")));
    // An unknown column fails with kDatabase, but the transaction stays open for the statements
    // after it.
    EXPECT_EQ(failureCode([&] { connection.execute("update 用户 set 没有这列=1 where 姓名='甲'"); }),
              error::kDatabase);
    // A key that clashes with another row.
    EXPECT_EQ(
        failureCode([&] { connection.execute("update 用户 set 姓名='乙', hua='clash' where 姓名='甲'"); }),
        error::kDatabase);
    // A statement that changes 甲's row, then fails on 乙's: none of it stays.
    EXPECT_EQ(failureCode([&] {
                  // "update or fail" stops at the key clash on 乙's row after changing 甲's level.
                  // The check on 甲's level below shows that change was undone too.
                  connection.execute(
                      "update or fail 用户 set 会员等级=会员等级+10, 姓名=case 姓名 when '乙' then '甲' else "
                      "姓名 end");
              }),
              error::kDatabase);
    // This last statement still runs and commits together with "first". That shows the three
    // failures did not end the transaction.
    connection.execute(sql::updateGardenWithoutCharge("third", name("乙")));
    connection.close();

    // 甲 keeps "first" and its single charge (5000 - 1000 = 4000). Level 0 shows that nothing of
    // the failed multi-row update stayed.
    EXPECT_EQ(db.player("甲").garden, Value::text("first"));
    EXPECT_EQ(db.player("甲").silver, Value::integer(4000));
    EXPECT_EQ(db.player("甲").level, Value::integer(0));
    EXPECT_EQ(db.player("乙").garden, Value::text("third"));
    EXPECT_EQ(db.player("乙").silver, Value::integer(800));  // the tick's update charges nothing
}

// Inside one write transaction, a record set reopened after the update sees the new hua and silver
// of 4000 (5000 - 1000).
TEST_F(PlayerStoreTest, ASelectAfterAnUpdateSeesTheNewRow) {
    db.setGarden("甲", Value::text("old"));
    Connection connection(&engines);
    connection.open(connectionString(), Transaction::Write);
    Recordset row;
    row.open(sql::selectForAction(name("甲")), connection, cursor::kStatic, lock::kOptimistic);
    EXPECT_EQ(row.field("hua"), Value::text("old"));
    connection.execute(sql::updateGarden("new", name("甲")));
    row.close();
    row.open(sql::selectForAction(name("甲")), connection, cursor::kStatic, lock::kOptimistic);
    EXPECT_EQ(row.field("hua"), Value::text("new"));
    EXPECT_EQ(row.field("银两"), Value::integer(4000));
    row.close();
    connection.close();
}

// An update whose name matches no row is not an error. It charges and changes no one.
TEST_F(PlayerStoreTest, AnUpdateForANameWithoutARowChangesNothing) {
    Connection connection(&engines);
    connection.open(connectionString(), Transaction::Write);
    connection.execute(sql::updateGarden("g", name("nobody")));
    connection.close();
    EXPECT_TRUE(db.player("甲").garden.isNull());
    EXPECT_EQ(db.player("甲").silver, Value::integer(5000));
    EXPECT_TRUE(db.player("乙").garden.isNull());
}

// A column without a type lets SQLite keep text, reals and nulls as given. The cases show how
// lessThan(1000) and isMember read such values.
TEST(PlayerStoreForeignRows, RowsThatOtherSoftwareWroteReadSensibly) {
    // A table as other software may have declared it: no column types, values stored as given.
    TestDatabase db;
    db.exec("DROP TABLE 用户");
    // The table keeps the column names and order that the facade's selects and the INSERT below
    // use.
    db.exec("CREATE TABLE 用户 (姓名 TEXT PRIMARY KEY, 银两, 会员, 会员等级, hua, w7)");
    struct Case {
        const char* silver;
        const char* member;
        const char* level;
        bool refused;  // the silver test at entry: 银两 below 1000
        bool isMember;
    } cases[] = {
        {"'1500'", "'True'", "0", false, true},    {"'999'", "'yes'", "NULL", true, true},
        {"1000", "-1", "NULL", false, true},       {"999.5", "0", "'1'", true, true},
        {"' 2000 '", "NULL", "'0'", false, false}, {"NULL", "NULL", "NULL", false, false},
        {"5000", "'False'", "2", false, true},     {"5000", "'no'", "0", false, false},
    };
    store::GardenStoreEngines engines;
    int i = 0;
    for (const auto& c : cases) {
        // Each case gets its own row p0, p1, and so on, in the same table.
        const std::string player = "p" + std::to_string(i++);
        // The case values are spliced in as SQL literals. Quoted ones become text, and bare ones
        // become numbers or NULL.
        db.exec("INSERT INTO 用户 VALUES ('" + player + "', " + c.silver + ", " + c.member + ", " + c.level +
                ", NULL, NULL)");
        Connection connection(&engines);
        connection.open(Value::text(db.connectionString()), Transaction::Read);
        Recordset row;
        row.open(sql::selectForAction(Value::text(player)), connection, cursor::kStatic, lock::kOptimistic);
        // A test that meets a null does not hold, so a null 银两 is not refused.
        EXPECT_EQ(row.field("银两").lessThan(1000), c.refused) << c.silver;
        EXPECT_EQ(isMember(row.field("会员"), row.field("会员等级")), c.isMember)
            << c.member << " " << c.level;
        row.close();
        connection.close();
    }
}

// Whether another connection could start writing the file now, without waiting.
bool anotherWriterCouldStart(const std::string& path) {
    sqlite3* other = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    // A zero busy timeout makes BEGIN IMMEDIATE fail at once when another connection holds the
    // write lock, instead of waiting for it.
    sqlite3_busy_timeout(other, 0);
    const bool started = sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (started) {
        // A successful probe is rolled back, so it leaves no lock behind for the next check.
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    sqlite3_close(other);
    return started;
}

// A write connection takes the write lock at open, before it runs any statement, and keeps it
// until close. A read connection never takes it.
TEST(PlayerStoreTwoWriters, AWriteConnectionHoldsTheWriteLockFromOpenToClose) {
    TestDatabase db;
    db.addPlayer("甲", 5000);
    store::GardenStoreEngines engines;
    const Value connectionString = Value::text(db.connectionString());

    Connection writer(&engines);
    writer.open(connectionString, Transaction::Write);
    EXPECT_FALSE(anotherWriterCouldStart(db.path())) << "right after open, before any statement";
    Recordset row;
    row.open(sql::selectForAction(Value::text("甲")), writer, cursor::kStatic, lock::kOptimistic);
    EXPECT_FALSE(anotherWriterCouldStart(db.path())) << "after the first select";
    row.close();
    writer.close();
    EXPECT_TRUE(anotherWriterCouldStart(db.path())) << "after close";

    // A visit reads without keeping writers out.
    Connection reader(&engines);
    reader.open(connectionString, Transaction::Read);
    row.open(sql::selectForVisit(Value::text("甲")), reader, cursor::kDynamic, lock::kPessimistic);
    EXPECT_TRUE(anotherWriterCouldStart(db.path()));
    row.close();
    reader.close();
}

TEST(PlayerStoreTwoWriters, ASecondWriterWaitsForTheFirstToCommit) {
    TestDatabase db;
    db.addPlayer("甲", 5000);
    store::GardenStoreEngines engines;
    const Value connectionString = Value::text(db.connectionString());

    // Each writer reads the silver, then writes what it read less 100. Run one after the other,
    // the second reads what the first wrote; interleaved, one update would be lost.
    auto readSilver = [](Connection& connection) {
        Recordset row;
        row.open(sql::selectForAction(Value::text("甲")), connection, cursor::kStatic, lock::kOptimistic);
        const std::int64_t silver = static_cast<std::int64_t>(row.field("银两").toNumber());
        row.close();
        return silver;
    };
    auto writeSilver = [](Connection& connection, std::int64_t silver) {
        connection.execute("update 用户 set 银两=" + std::to_string(silver) + " where 姓名='甲'");
    };

    Connection first(&engines);
    first.open(connectionString, Transaction::Write);
    const std::int64_t firstRead = readSilver(first);

    // The first connection writes only after the second thread has started and is about to open
    // its own write connection.
    std::latch secondStarting(1);
    std::int64_t secondRead = 0;
    std::thread second([&] {
        Connection connection(&engines);
        secondStarting.count_down();
        // The first connection holds the write lock from its open, so this open waits until
        // first.close() commits. The second therefore reads 4900 and writes 4800.
        connection.open(connectionString, Transaction::Write);
        secondRead = readSilver(connection);
        writeSilver(connection, secondRead - 100);
        connection.close();
    });
    secondStarting.wait();
    writeSilver(first, firstRead - 100);
    first.close();
    second.join();

    EXPECT_EQ(firstRead, 5000);
    EXPECT_EQ(secondRead, 4900);
    EXPECT_EQ(db.player("甲").silver, Value::integer(4800));
}

// The row is built in the admin's column order: name, silver, member false, level 0, then two
// nulls.
store::PlayerRow copiedRow(const std::string& name, std::int64_t silver) {
    return {name,          Value::integer(silver), Value::boolean(false), Value::integer(0),
            Value::null(), Value::null()};
}

// The copy's rows go in as one transaction: a row that fails takes the rows before it back with
// it, and the file is left open to the next writer.
TEST(PlayerStoreCopy, ARowThatFailsTakesTheWholeCopyBack) {
    TestDatabase db;
    db.addPlayer("甲", 5000);
    // The trigger aborts any insert with negative silver, so 丙 fails the batch after 乙 has already
    // been inserted.
    db.exec(
        "CREATE TRIGGER no_debt BEFORE INSERT ON 用户 WHEN NEW.银两 < 0 "
        "BEGIN SELECT RAISE(ABORT, 'no debt'); END");
    store::SqlitePlayerAdmin admin(db.path(), /*create=*/false);

    EXPECT_EQ(failureCode([&] {
                  admin.putPlayers({copiedRow("乙", 10), copiedRow("丙", -1), copiedRow("丁", 30)},
                                   /*overwrite=*/false);
              }),
              error::kDatabase);
    // Only 甲 remains, so 乙's insert from the failed batch was undone with the rest.
    EXPECT_EQ(admin.playerCount(), 1);

    // The retry without 丙 returns 2 rows written. It is not blocked, which shows the failed copy
    // left the file open to the next writer.
    EXPECT_EQ(admin.putPlayers({copiedRow("乙", 10), copiedRow("丁", 30)}, /*overwrite=*/false), 2u);
    EXPECT_EQ(db.player("乙").silver, Value::integer(10));
    EXPECT_EQ(db.player("丁").silver, Value::integer(30));
}

// The copy writes behind the file's write gate, as every writer of the process does: while
// another writer of the process holds the gate, it has written nothing.
TEST(PlayerStoreCopy, TheCopyWaitsAtTheWriteGate) {
    TestDatabase db;
    store::SqlitePlayerAdmin admin(db.path(), /*create=*/false);
    // writeGateFor gives the gate for this file path. Holding it here keeps the copy thread from
    // starting its write.
    const auto gate = store::writeGateFor(db.path());
    std::unique_lock held(*gate);

    std::atomic<bool> copied = false;
    std::thread copy([&] {
        admin.putPlayers({copiedRow("乙", 10)}, /*overwrite=*/false);
        copied = true;
    });
    // Unhindered, the copy of one row takes well under this; it must still be waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(copied);
    // A second admin on the same file must not find 乙 while the gate is held.
    store::SqlitePlayerAdmin reader(db.path(), /*create=*/false);
    EXPECT_FALSE(reader.readPlayer("乙")) << "written while the gate was held";
    // Releasing the gate lets the copy finish. After join, both the flag and the stored row must
    // show it.
    held.unlock();
    copy.join();
    EXPECT_TRUE(copied);
    EXPECT_EQ(db.player("乙").silver, Value::integer(10));
}

}  // namespace
}  // namespace garden::testing
