/*
 * Wraps the ODBC C calls for one connection and its statements. OdbcDatabase allocates the
 * environment and connection handles, connects through the driver manager and records the product
 * name. OdbcStatement borrows that connection to allocate a statement handle, bind parameters,
 * execute one statement and read rows column by column. Every failing call ends in
 * OdbcDatabase::failWith, which joins the driver's diagnostics, quotes the connection string
 * without its password and turns serialization or deadlock states into a transaction conflict.
 * Parameters must be bound before execute, and a row must be fetched before its columns are read.
 */
#include "store/odbc/odbc_connection.h"

#include <algorithm>
#include <cctype>

#include "myhua/frame/failure.h"
#include "store/connection_string_shown.h"
#include "store/odbc/odbc_text.h"
#include "store/odbc/single_statement.h"

namespace garden::store {

namespace {

// SQL_SUCCESS_WITH_INFO counts as success, since it only carries warnings; column tells it apart
// from SQL_SUCCESS itself where that matters.
bool succeeded(SQLRETURN rc) {
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

// The diagnostics of a handle: "[SQLSTATE] message" for each record, joined.
std::string diagnostics(SQLSMALLINT handleType, SQLHANDLE handle) {
    std::string all;
    std::string one;
    // At most five records are read, stopping at the first one odbcDiagnostic cannot give; two
    // records give "[s1] m1; [s2] m2".
    for (SQLSMALLINT record = 1; record <= 5 && odbcDiagnostic(handleType, handle, record, one); ++record) {
        all += (all.empty() ? "" : "; ") + one;
    }
    return all.empty() ? "no diagnostics from the driver" : all;
}

}  // namespace

OdbcDatabase::OdbcDatabase(const std::string& connectionString) : shown_(withoutPassword(connectionString)) {
    if (!succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_))) {
        fail(error::kInvalidConnection, "Cannot start ODBC: the driver manager gave no environment");
    }
    // ODBC 3 behaviour must be asked for on the environment before a connection handle is
    // allocated from it.
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!succeeded(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_))) {
        // Each error path frees what was allocated so far before fail, because a constructor that
        // does not finish never runs the destructor.
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
        fail(error::kInvalidConnection, "Cannot start ODBC: the driver manager gave no connection");
    }
    OdbcText in = toOdbcText(connectionString);
    const SQLRETURN rc = odbcDriverConnect(dbc_, in);
    if (!succeeded(rc)) {
        // The diagnostics are read before the connection handle is freed, since they live on that
        // handle.
        const std::string why = diagnostics(SQL_HANDLE_DBC, dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
        // The message quotes shown_, never the raw string, so a password stays out of it.
        fail(error::kInvalidConnection,
             "Cannot connect through ODBC with '" + shown_ + "': " + why +
                 ". Check the driver's name (the drivers installed are listed by odbcinst -q -d, or in the "
                 "ODBC Data Source Administrator on Windows) and that the database it names exists");
    }
    // A driver that cannot name its product leaves productName empty rather than failing the
    // connection.
    if (!succeeded(odbcDbmsName(dbc_, product_))) {
        product_.clear();
    }
}

OdbcDatabase::~OdbcDatabase() {
    // Disconnect first, then free the connection handle, then the environment it came from: a
    // handle goes only after everything allocated from it.
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
}

void OdbcDatabase::run(std::string_view sql) {
    OdbcStatement statement(*this);
    statement.execute(sql);
}

void OdbcDatabase::failWith(SQLSMALLINT handleType, SQLHANDLE handle, std::string_view what) const {
    const std::string why = diagnostics(handleType, handle);
    const std::string description = "ODBC error " + std::string(what) + " on '" + shown_ + "': " + why;
    // A serialization failure (40001) or a deadlock (40P01 on PostgreSQL): the database gave the
    // transaction up for another's.
    if (why.starts_with("[40001]") || why.starts_with("[40P01]")) {
        // Only the first record's state is tested, because the joined text starts with it;
        // "[40001] ..." throws transactionConflict, any other state is a plain database failure.
        throw transactionConflict(description);
    }
    fail(error::kDatabase, description);
}

OdbcStatement::OdbcStatement(OdbcDatabase& db) : db_(db) {
    if (!succeeded(SQLAllocHandle(SQL_HANDLE_STMT, db.handle(), &stmt_))) {
        // The diagnostics sit on the connection handle, as no statement handle exists yet.
        db.failWith(SQL_HANDLE_DBC, db.handle(), "allocating a statement");
    }
}

OdbcStatement::~OdbcStatement() {
    SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
}

void OdbcStatement::failWith(std::string_view what) const {
    // Quotes at most the first 200 characters of the text that execute stored.
    db_.failWith(SQL_HANDLE_STMT, stmt_, std::string(what) + " '" + sql_.substr(0, 200) + "'");
}

void OdbcStatement::bind(int index, const Value& value) {
    // Each parameter gets its own heap block, kept in parameters_, because SQLBindParameter keeps
    // the addresses of its data and indicator until execute; growing the vector moves only the
    // pointers.
    auto p = std::make_unique<Parameter>();
    switch (value.kind()) {
        case Value::Kind::Null:
        case Value::Kind::Empty:
            // A null keeps the default text types; below it gets a zero buffer length and column
            // size 1.
            p->indicator = SQL_NULL_DATA;
            break;
        case Value::Kind::Integer:
            p->cType = SQL_C_SBIGINT;
            p->sqlType = SQL_BIGINT;
            p->number = *value.exactWhole64();
            break;
        case Value::Kind::Boolean:
            // Yes/no as a bit, which every database's yes/no column takes (PostgreSQL's boolean
            // takes no number).
            p->cType = SQL_C_BIT;
            p->sqlType = SQL_BIT;
            p->bit = *value.toYesNo() ? 1 : 0;
            break;
        default:
            p->text = toOdbcText(value.toText());
            // The indicator is the text's length in bytes: 3 units give 3 × sizeof(OdbcChar).
            p->indicator = static_cast<SQLLEN>(p->text.size() * sizeof(OdbcChar));
            break;
    }
    SQLPOINTER data = nullptr;
    SQLLEN bufferLength = 0;
    SQLULEN columnSize = 0;
    if (p->cType == kOdbcTextType) {
        data = p->text.data();
        bufferLength = p->indicator == SQL_NULL_DATA ? 0 : p->indicator;
        // The declared size is in characters and at least 1, so an empty text or a null declares
        // 1.
        columnSize = std::max<SQLULEN>(p->text.size(), 1);
    } else if (p->cType == SQL_C_BIT) {
        data = &p->bit;
        columnSize = 1;
    } else {
        data = &p->number;
        // 19 is the number of decimal digits in the largest signed 64-bit integer,
        // 9223372036854775807.
        columnSize = 19;
    }
    const SQLRETURN rc = SQLBindParameter(stmt_, static_cast<SQLUSMALLINT>(index), SQL_PARAM_INPUT, p->cType,
                                          p->sqlType, columnSize, 0, data, bufferLength, &p->indicator);
    // Kept before the result is checked, so buffers the driver may already point at stay alive
    // even after a failed bind.
    parameters_.push_back(std::move(p));
    if (!succeeded(rc)) {
        failWith("binding a parameter of");
    }
}

void OdbcStatement::execute(std::string_view sql) {
    // Stored first so that any failure message below can quote the text.
    sql_ = std::string(sql);
    // The check runs before the text reaches the driver, so a second statement is never executed.
    if (!holdsOneStatement(sql)) {
        fail(error::kDatabase, "Refused SQL text: it must hold exactly one statement");
    }
    OdbcText text = toOdbcText(sql);
    const SQLRETURN rc = odbcExecDirect(stmt_, text);
    // SQL_NO_DATA is no error here: ODBC 3 returns it for a searched update or delete that matched
    // no rows.
    if (!succeeded(rc) && rc != SQL_NO_DATA) {
        failWith("running");
    }
}

std::int64_t OdbcStatement::changedRows() {
    SQLLEN rows = 0;
    if (!succeeded(SQLRowCount(stmt_, &rows))) {
        failWith("counting the rows changed by");
    }
    return rows;
}

bool OdbcStatement::fetch() {
    const SQLRETURN rc = SQLFetch(stmt_);
    // SQL_NO_DATA marks the end of the result set, not a failure.
    if (rc == SQL_NO_DATA) {
        return false;
    }
    if (!succeeded(rc)) {
        failWith("fetching a row of");
    }
    return true;
}

int OdbcStatement::columnCount() {
    SQLSMALLINT count = 0;
    if (!succeeded(SQLNumResultCols(stmt_, &count))) {
        failWith("counting the columns of");
    }
    return count;
}

std::string OdbcStatement::columnName(int i) {
    std::string name;
    // Columns are numbered from 0 here and from 1 in ODBC.
    if (!succeeded(odbcColumnLabel(stmt_, static_cast<SQLUSMALLINT>(i + 1), name))) {
        failWith("naming a column of");
    }
    return name;
}

Value OdbcStatement::column(int i) {
    const auto number = static_cast<SQLUSMALLINT>(i + 1);
    // The type as SQLDescribeCol gives it: Debian's SQLite driver answers SQL_DESC_CONCISE_TYPE with
    // the C type it would convert to.
    SQLSMALLINT type = 0;
    SQLULEN size = 0;
    SQLSMALLINT digits = 0;
    SQLSMALLINT nullable = 0;
    if (!succeeded(SQLDescribeCol(stmt_, number, nullptr, 0, nullptr, &type, &size, &digits, &nullable))) {
        failWith("reading the type of a column of");
    }
    SQLLEN indicator = 0;
    // Whole-number types, bit included, are read as signed 64-bit; a bit column then becomes a
    // yes/no, so 1 gives true.
    switch (type) {
        case SQL_BIT:
        case SQL_TINYINT:
        case SQL_SMALLINT:
        case SQL_INTEGER:
        case SQL_BIGINT: {
            std::int64_t n = 0;
            if (!succeeded(SQLGetData(stmt_, number, SQL_C_SBIGINT, &n, sizeof n, &indicator))) {
                failWith("reading a whole number of");
            }
            if (indicator == SQL_NULL_DATA) {
                return Value::null();
            }
            return type == SQL_BIT ? Value::boolean(n != 0) : Value::integer(n);
        }
        case SQL_REAL:
        case SQL_FLOAT:
        case SQL_DOUBLE: {
            double x = 0;
            if (!succeeded(SQLGetData(stmt_, number, SQL_C_DOUBLE, &x, sizeof x, &indicator))) {
                failWith("reading a number of");
            }
            return indicator == SQL_NULL_DATA ? Value::null() : Value::real(x);
        }
        default:
            break;
    }
    // Text, read piece by piece: the driver says how much is left, or that it cannot tell.
    OdbcText text;
    // Each call fills the buffer with up to 1023 units and a terminating zero; while more remains
    // it returns SQL_SUCCESS_WITH_INFO with the bytes still left in indicator.
    OdbcChar buffer[1024];
    for (;;) {
        const SQLRETURN rc = SQLGetData(stmt_, number, kOdbcTextType, buffer, sizeof buffer, &indicator);
        // SQL_NO_DATA on the first call gives an empty text; after the last piece it ends the
        // loop.
        if (rc == SQL_NO_DATA) {
            break;
        }
        if (!succeeded(rc)) {
            failWith("reading a text of");
        }
        if (indicator == SQL_NULL_DATA) {
            return Value::null();
        }
        constexpr std::size_t kRoom = sizeof buffer / sizeof(OdbcChar) - 1;  // less the terminating zero
        const std::size_t given = static_cast<std::size_t>(indicator) / sizeof(OdbcChar);
        // With 2-byte units, 2500 units (5000 bytes) take three calls: 1023, then 1023, then an
        // indicator of 908 bytes gives 454 units and SQL_SUCCESS. SQL_NO_TOTAL means the buffer
        // was full.
        text.append(buffer, indicator == SQL_NO_TOTAL || given > kRoom ? kRoom : given);
        if (rc == SQL_SUCCESS) {
            break;
        }
    }
    return Value::text(fromOdbcText(text.data(), text.size()));
}

}  // namespace garden::store
