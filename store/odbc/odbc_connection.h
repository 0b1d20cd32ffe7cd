#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "myhua/frame/value.h"
#include "store/odbc/odbc_text.h"

namespace garden::store {

// One ODBC connection, made from an ODBC connection string ("Driver=...;..." or "DSN=...") by the
// driver manager, in the driver manager's auto-commit mode. Errors become Failures that quote the
// driver's diagnostics.
class OdbcDatabase {
  public:
    explicit OdbcDatabase(const std::string& connectionString);
    ~OdbcDatabase();
    OdbcDatabase(const OdbcDatabase&) = delete;
    OdbcDatabase& operator=(const OdbcDatabase&) = delete;

    SQLHDBC handle() { return dbc_; }
    // The database product as the driver names it ("SQLite", "PostgreSQL", ...).
    const std::string& productName() const { return product_; }
    // Runs a statement whose results are not read.
    void run(std::string_view sql);
    // Fails with the diagnostics of a handle after a call that did not succeed.
    [[noreturn]] void failWith(SQLSMALLINT handleType, SQLHANDLE handle, std::string_view what) const;

  private:
    SQLHENV env_ = SQL_NULL_HENV;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    std::string shown_;  // the connection string as messages show it: no password
    std::string product_;
};

// One statement handle on a connection. A text holding more than one statement is refused.
class OdbcStatement {
  public:
    explicit OdbcStatement(OdbcDatabase& db);
    ~OdbcStatement();
    OdbcStatement(const OdbcStatement&) = delete;
    OdbcStatement& operator=(const OdbcStatement&) = delete;

    // Parameters, numbered from 1, bound before execute.
    void bind(int index, const Value& value);
    // Runs the text; false when it gave no result set.
    void execute(std::string_view sql);
    // The rows a statement changed.
    std::int64_t changedRows();
    // Moves to the next row: false when there is none.
    bool fetch();
    int columnCount();
    std::string columnName(int i);  // from 0
    // A column of the current row, from 0: whole-number columns as whole numbers, yes/no (bit)
    // columns as yes/no, floating ones as reals, everything else as UTF-8 text.
    Value column(int i);

  private:
    struct Parameter {
        SQLSMALLINT cType = kOdbcTextType;
        SQLSMALLINT sqlType = kOdbcTextSqlType;
        OdbcText text;
        std::int64_t number = 0;
        unsigned char bit = 0;
        SQLLEN indicator = 0;
    };
    [[noreturn]] void failWith(std::string_view what) const;
    OdbcDatabase& db_;
    SQLHSTMT stmt_ = SQL_NULL_HSTMT;
    std::string sql_;
    std::vector<std::unique_ptr<Parameter>> parameters_;
};

}  // namespace garden::store
