#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace garden::store {

// What a driver says of its database (SQLGetInfo): the product's name (SQL_DBMS_NAME), whether
// it has transactions (SQL_TXN_CAPABLE, an SQL_TC_ value) and the isolation levels it offers
// (SQL_TXN_ISOLATION_OPTION, a mask of SQL_TXN_ values).
struct DriverFacts {
    std::string dbmsName;
    std::uint16_t transactionCapable = 0;
    std::uint32_t isolationOptions = 0;
};

// How the ODBC engine runs the component's requests on one database. The component's texts go
// to the database byte for byte; the engine only adds to them: a savepoint around each statement
// of a transaction, a lock on the rows of a write transaction's select, a machine-wide lock
// around a write transaction.
struct OdbcDialect {
    // The database's own SQL for a savepoint, so that a failing statement fails alone.
    enum class Savepoints {
        Standard,   // SAVEPOINT s / ROLLBACK TO SAVEPOINT s / RELEASE SAVEPOINT s
        SqlServer,  // SAVE TRANSACTION s / ROLLBACK TRANSACTION s (no release)
        None,       // none: a failing statement already fails alone (the engine's own atomicity)
    };
    // How a write transaction's select holds the row it reads until the transaction ends.
    enum class RowLock {
        None,
        ForUpdate,    // "... FOR UPDATE" after the select
        UpdateHints,  // "WITH (UPDLOCK, ROWLOCK)" after the table's name
    };

    std::string name;  // as messages name the database
    // SQLite's own transactions (BEGIN IMMEDIATE / BEGIN DEFERRED) in auto-commit mode, rather
    // than the driver manager's manual-commit mode.
    bool sqliteTransactions = false;
    // With SQLite's own transactions: a write transaction starts with BEGIN IMMEDIATE, which takes
    // the file's write lock first (else BEGIN DEFERRED, like a read).
    bool sqliteImmediateWrites = true;
    bool transactions = true;  // false: the driver offers none, each statement stands alone
    // The isolation of a transaction (an SQL_TXN_ value), the strongest the driver offers; 0 when
    // it offers none the engine knows.
    std::uint32_t isolation = 0;
    // The isolation of a write transaction: the same, except where a snapshot's isolation would
    // fail the locked select of a row another writer changed meanwhile rather than wait for it
    // (PostgreSQL above read committed): there the row lock serializes the writers, at read
    // committed, so that the second one reads the row as the first left it.
    std::uint32_t writeIsolation = 0;
    Savepoints savepoints = Savepoints::Standard;
    RowLock rowLock = RowLock::None;
    // A file database whose driver gives no lock on a row: a machine-wide lock per database file
    // serializes the write transactions of every process on this machine.
    bool fileLock = false;

    // The statements of a savepoint named s: none for Savepoints::None, and no release statement
    // for a database that releases none.
    std::string savepointStatement(std::string_view s) const;
    std::string rollbackToSavepointStatement(std::string_view s) const;
    std::string releaseSavepointStatement(std::string_view s) const;
    // A write transaction's select with the row lock added; any other text as it is.
    std::string lockingSelect(std::string_view sql) const;
};

// The dialect of the database a driver describes.
//   SQLite: its own transactions; savepoints; no row lock (BEGIN IMMEDIATE takes the file's write
//     lock first; with deferred transactions a file lock serializes the writers instead).
//   PostgreSQL: savepoints, FOR UPDATE, writers at read committed (where offered).
//   MySQL and MariaDB: savepoints, FOR UPDATE (a locking read reads the newest row at any level),
//     repeatable read (InnoDB's serializable would make every plain select a locking one).
//   Microsoft SQL Server: SAVE TRANSACTION, WITH (UPDLOCK, ROWLOCK).
//   Microsoft Access (ACCESS): no savepoint statement (Access SQL has none, and the Jet engine
//     undoes a failing statement whole), no row lock, the file lock.
//   Any other database: savepoints, no row lock.
// Each other takes the strongest isolation of the driver's options.
OdbcDialect dialectFor(const DriverFacts& facts);

// The strongest isolation in a mask of SQL_TXN_ values, or 0.
std::uint32_t strongestIsolation(std::uint32_t options);

}  // namespace garden::store
