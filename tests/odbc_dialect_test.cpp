// The ODBC engine's dialects: what it adds to the component's texts, per database, from what the
// driver says of itself. Access and Microsoft SQL Server cannot run here; their rows are the
// statements the engine would send them.

#include <gtest/gtest.h>

#include <string>

#include "store/odbc/database_file_lock.h"
#include "store/odbc/odbc_api.h"
#include "store/odbc/odbc_dialect.h"

namespace garden::testing {
namespace {

using store::OdbcDialect;

// All four standard isolation flags ORed together, as a driver offering every level would answer
// SQL_TXN_ISOLATION_OPTION.
constexpr std::uint32_t kAllLevels =
    SQL_TXN_READ_UNCOMMITTED | SQL_TXN_READ_COMMITTED | SQL_TXN_REPEATABLE_READ | SQL_TXN_SERIALIZABLE;
// The select passed to lockingSelect in every case: most dialects return it unchanged, PostgreSQL,
// MariaDB and MySQL append "\nFOR UPDATE", and SQL Server gets lock hints after the table name.
constexpr const char* kPlayerSelect = "select 银两,会员,会员等级,hua,w7 from 用户 where 姓名='小明'";

TEST(OdbcDialect, EachDatabaseGetsItsSavepointsIsolationAndLocks) {
    struct Case {
        const char* dbmsName;              // what SQLGetInfo answers: SQL_DBMS_NAME,
        std::uint16_t transactionCapable;  // SQL_TXN_CAPABLE,
        std::uint32_t isolationOptions;    // SQL_TXN_ISOLATION_OPTION
        std::string savepoint, rollbackTo, release;
        std::uint32_t isolation, writeIsolation;
        std::string playerSelect;  // a write transaction's select of the player's row
        bool fileLock;
        bool sqliteTransactions;
    } cases[] = {
        {"SQLite", SQL_TC_ALL, kAllLevels, "SAVEPOINT garden_statement",
         "ROLLBACK TO SAVEPOINT garden_statement", "RELEASE SAVEPOINT garden_statement", SQL_TXN_SERIALIZABLE,
         SQL_TXN_SERIALIZABLE, kPlayerSelect, false, true},
        {"PostgreSQL", SQL_TC_ALL, kAllLevels, "SAVEPOINT garden_statement",
         "ROLLBACK TO SAVEPOINT garden_statement", "RELEASE SAVEPOINT garden_statement", SQL_TXN_SERIALIZABLE,
         SQL_TXN_READ_COMMITTED, std::string(kPlayerSelect) + "\nFOR UPDATE", false, false},
        {"MariaDB", SQL_TC_DDL_COMMIT, kAllLevels, "SAVEPOINT garden_statement",
         "ROLLBACK TO SAVEPOINT garden_statement", "RELEASE SAVEPOINT garden_statement",
         SQL_TXN_REPEATABLE_READ, SQL_TXN_REPEATABLE_READ, std::string(kPlayerSelect) + "\nFOR UPDATE", false,
         false},
        {"MySQL", SQL_TC_DDL_COMMIT, SQL_TXN_READ_COMMITTED | SQL_TXN_REPEATABLE_READ,
         "SAVEPOINT garden_statement", "ROLLBACK TO SAVEPOINT garden_statement",
         "RELEASE SAVEPOINT garden_statement", SQL_TXN_REPEATABLE_READ, SQL_TXN_REPEATABLE_READ,
         std::string(kPlayerSelect) + "\nFOR UPDATE", false, false},
        {"Microsoft SQL Server", SQL_TC_ALL, kAllLevels | 0x20 /* snapshot */,
         "SAVE TRANSACTION garden_statement", "ROLLBACK TRANSACTION garden_statement", "",
         SQL_TXN_SERIALIZABLE, SQL_TXN_SERIALIZABLE,
         "select 银两,会员,会员等级,hua,w7 from 用户 WITH (UPDLOCK, ROWLOCK) where 姓名='小明'", false,
         false},
        // Access through its ODBC driver: read committed is all it offers.
        {"ACCESS", SQL_TC_ALL, SQL_TXN_READ_COMMITTED, "", "", "", SQL_TXN_READ_COMMITTED,
         SQL_TXN_READ_COMMITTED, kPlayerSelect, true, false},
        {"Some Other Base", SQL_TC_DML, SQL_TXN_READ_UNCOMMITTED | SQL_TXN_READ_COMMITTED,
         "SAVEPOINT garden_statement", "ROLLBACK TO SAVEPOINT garden_statement",
         "RELEASE SAVEPOINT garden_statement", SQL_TXN_READ_COMMITTED, SQL_TXN_READ_COMMITTED, kPlayerSelect,
         false, false},
        {"Flat Files", SQL_TC_NONE, 0, "", "", "", 0, 0, kPlayerSelect, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dbmsName);
        // The dialect is chosen from these three driver answers alone; for example, MySQL offering
        // only read committed and repeatable read gets repeatable read for both reads and writes.
        const OdbcDialect d = store::dialectFor({c.dbmsName, c.transactionCapable, c.isolationOptions});
        EXPECT_EQ(d.savepointStatement("garden_statement"), c.savepoint);
        EXPECT_EQ(d.rollbackToSavepointStatement("garden_statement"), c.rollbackTo);
        EXPECT_EQ(d.releaseSavepointStatement("garden_statement"), c.release);
        EXPECT_EQ(d.isolation, c.isolation);
        EXPECT_EQ(d.writeIsolation, c.writeIsolation);
        EXPECT_EQ(d.lockingSelect(kPlayerSelect), c.playerSelect);
        EXPECT_EQ(d.fileLock, c.fileLock);
        EXPECT_EQ(d.sqliteTransactions, c.sqliteTransactions);
        // Transactions are on for any answer but SQL_TC_NONE, which is why "Flat Files" also gets
        // no savepoint texts and an isolation of 0.
        EXPECT_EQ(d.transactions, c.transactionCapable != SQL_TC_NONE);
    }
}

TEST(OdbcDialect, RowLocksAreAddedToSelectsOnlyAndAfterTheTableName) {
    // Default dialects with only rowLock set, so lockingSelect is tested apart from dialectFor.
    OdbcDialect forUpdate;
    forUpdate.rowLock = OdbcDialect::RowLock::ForUpdate;
    OdbcDialect hints;
    hints.rowLock = OdbcDialect::RowLock::UpdateHints;
    struct Case {
        const char* sql;
        std::string forUpdate, hints;
    } cases[] = {
        {"select hua from 用户 where 姓名='a'", "select hua from 用户 where 姓名='a'\nFOR UPDATE",
         "select hua from 用户 WITH (UPDLOCK, ROWLOCK) where 姓名='a'"},
        {"  SELECT hua FROM 用户;  ", "SELECT hua FROM 用户\nFOR UPDATE",
         "SELECT hua FROM 用户 WITH (UPDLOCK, ROWLOCK)"},
        {"select hua from 用户 where 姓名=' from x' -- end",
         "select hua from 用户 where 姓名=' from x' -- end\nFOR UPDATE",
         "select hua from 用户 WITH (UPDLOCK, ROWLOCK) where 姓名=' from x' -- end"},
        {"select 'a from b'", "select 'a from b'\nFOR UPDATE", "select 'a from b'"},
        {"update 用户 set hua='x' where 姓名='a'", "update 用户 set hua='x' where 姓名='a'",
         "update 用户 set hua='x' where 姓名='a'"},
        {"selected", "selected", "selected"},
    };
    // Each case shows a rule: surrounding whitespace and a trailing semicolon are trimmed before
    // FOR UPDATE; " from " inside a quoted literal is not taken for the table; a select with no
    // table gets no hints but still gets FOR UPDATE; an update, or a word that only begins with
    // "select", is left untouched.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(forUpdate.lockingSelect(c.sql), c.forUpdate);
        EXPECT_EQ(hints.lockingSelect(c.sql), c.hints);
    }
}

TEST(OdbcDialect, TheFileOfTheLockIsTheDatabaseTheStringNames) {
    // The file comes from DBQ= or database=, with spaces allowed around the equals sign and braces
    // letting the path hold a semicolon; a DSN-only string names no file and gives nullopt.
    EXPECT_EQ(store::databaseFileOf("Driver={Microsoft Access Driver (*.mdb)};DBQ=D:\\g\\u.mdb;PWD=x"),
              "D:\\g\\u.mdb");
    EXPECT_EQ(store::databaseFileOf("driver=SQLite3; database = {/tmp/a;b.db}"), "/tmp/a;b.db");
    EXPECT_EQ(store::databaseFileOf("DSN=garden"), std::nullopt);
}

}  // namespace
}  // namespace garden::testing
