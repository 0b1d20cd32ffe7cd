#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "myhua/frame/value.h"

namespace garden {

enum class Transaction { Read, Write };

// One row of a select, its columns in the order of the select.
struct StoreRow {
    std::vector<std::pair<std::string, Value>> columns;
};

// One open connection of a database engine: what the component may count on, whatever the
// engine. The conformance tests of the store hold every engine to it.
//
// Errors: every error is a Failure. An error of the database itself (a statement it refuses, a
// constraint, a lost lock) has the code error::kDatabase; a database that cannot be reached or
// opened has error::kInvalidConnection, from StoreEngines::connect.
//
// Values: a select gives each column of the player table 用户 as one kind of value, whatever
// wrote the row:
//   银两, 会员等级  a whole number (Value::Kind::Integer), all of the signed 64-bit range exactly;
//   会员           yes/no (Value::Kind::Boolean);
//   姓名, hua, w7   text (Value::Kind::Text), byte for byte as stored (UTF-8);
//   a database null in any column is Value::null().
// Columns the table does not declare (expressions, other tables) come as the engine finds them.
class EngineConnection {
  public:
    // Dropping a connection inside a transaction discards what the transaction did.
    virtual ~EngineConnection() = default;

    // Starts the transaction around a whole request.
    // Write: write transactions that touch the same player behave as if one ran entirely after
    // the other: a value read inside one is still the value when it updates, so a read followed
    // by an update never loses another request's update. A second writer waits for the first
    // (up to a time the engine sets, then kDatabase) rather than failing at once.
    // Read: every select of the transaction sees one consistent state of the database, the
    // same one throughout, never half of another request's commit.
    virtual void begin(Transaction kind) = 0;
    // Keeps what the transaction did; others see all of it from now on.
    virtual void commit() = 0;
    // Discards what the transaction did.
    virtual void rollback() = 0;

    // Carries out one statement. Inside a transaction a failing statement fails alone: the
    // transaction stays usable and keeps what earlier statements did, and later statements
    // still run. A text holding more than one statement is refused.
    virtual void execute(std::string_view sql) = 0;

    // The first row of a select, or nothing when no row matches. Column names and order are
    // those of the select. A failing select fails alone, as a failing statement does. The cursor
    // and lock numbers are those of the data-access library; an engine may ignore them.
    virtual std::optional<StoreRow> selectFirstRow(std::string_view sql, int cursorType, int lockType) = 0;
};

// Opens connections from connection strings; the string's form picks the engine. A string that
// names no engine of this build, or a database that cannot be opened, fails with
// error::kInvalidConnection and says which forms are understood.
class StoreEngines {
  public:
    virtual ~StoreEngines() = default;
    virtual std::unique_ptr<EngineConnection> connect(std::string_view connectionString) = 0;
};

}  // namespace garden
