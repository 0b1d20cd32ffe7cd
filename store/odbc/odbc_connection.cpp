#include "store/odbc/odbc_connection.h"

#include <algorithm>
#include <cctype>

#include "myhua/frame/failure.h"
#include "store/odbc/single_statement.h"
#include "store/odbc/wide_text.h"

namespace garden::store {

namespace {

bool succeeded(SQLRETURN rc) {
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

std::u16string wide(std::string_view utf8) {
    return utf8ToUtf16(utf8);
}

SQLWCHAR* wideData(std::u16string& text) {
    return reinterpret_cast<SQLWCHAR*>(text.data());
}

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The connection string without the values of its password keys, for messages.
std::string withoutPassword(std::string_view connectionString) {
    std::string shown;
    std::size_t start = 0;
    while (start < connectionString.size()) {
        std::size_t end = connectionString.find(';', start);
        if (end == std::string_view::npos) {
            end = connectionString.size();
        }
        const std::string_view pair = connectionString.substr(start, end - start);
        const std::size_t equals = pair.find('=');
        const std::string key = lowerAscii(pair.substr(0, equals));
        if (equals != std::string_view::npos && (key == "pwd" || key == "password")) {
            shown += std::string(pair.substr(0, equals + 1)) + "…";
        } else {
            shown += pair;
        }
        if (end < connectionString.size()) {
            shown += ';';
        }
        start = end + 1;
    }
    return shown;
}

// The diagnostics of a handle: "[SQLSTATE] message" for each record, joined.
std::string diagnostics(SQLSMALLINT handleType, SQLHANDLE handle) {
    std::string all;
    for (SQLSMALLINT record = 1; record <= 5; ++record) {
        SQLWCHAR state[6] = {};
        SQLINTEGER nativeError = 0;
        std::u16string message(1024, u'\0');
        SQLSMALLINT length = 0;
        const SQLRETURN rc =
            SQLGetDiagRecW(handleType, handle, record, state, &nativeError, wideData(message),
                           static_cast<SQLSMALLINT>(message.size()), &length);
        if (!succeeded(rc)) {
            break;
        }
        message.resize(std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)),
                                             message.size() - 1));
        const std::u16string stateText(reinterpret_cast<const char16_t*>(state), 5);
        if (!all.empty()) {
            all += "; ";
        }
        all += "[" + utf16ToUtf8(stateText) + "] " + utf16ToUtf8(message);
    }
    return all.empty() ? "no diagnostics from the driver" : all;
}

}  // namespace

OdbcDatabase::OdbcDatabase(const std::string& connectionString) : shown_(withoutPassword(connectionString)) {
    if (!succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_))) {
        fail(error::kInvalidConnection, "Cannot start ODBC: the driver manager gave no environment");
    }
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!succeeded(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_))) {
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
        fail(error::kInvalidConnection, "Cannot start ODBC: the driver manager gave no connection");
    }
    std::u16string in = wide(connectionString);
    SQLWCHAR out[1024];
    SQLSMALLINT outLength = 0;
    const SQLRETURN rc = SQLDriverConnectW(dbc_, nullptr, wideData(in), static_cast<SQLSMALLINT>(in.size()), out,
                                           1024, &outLength, SQL_DRIVER_NOPROMPT);
    if (!succeeded(rc)) {
        const std::string why = diagnostics(SQL_HANDLE_DBC, dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
        fail(error::kInvalidConnection,
             "Cannot connect through ODBC with '" + shown_ + "': " + why +
                 ". Check the driver's name (the drivers installed are listed by odbcinst -q -d, or in the "
                 "ODBC Data Source Administrator on Windows) and that the database it names exists");
    }
    SQLWCHAR name[128] = {};
    SQLSMALLINT nameLength = 0;
    if (succeeded(SQLGetInfoW(dbc_, SQL_DBMS_NAME, name, sizeof name, &nameLength))) {
        product_ = utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(name),
                                                   static_cast<std::size_t>(nameLength) / sizeof(SQLWCHAR)));
    }
}

OdbcDatabase::~OdbcDatabase() {
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
}

void OdbcDatabase::run(std::string_view sql) {
    OdbcStatement statement(*this);
    statement.execute(sql);
}

void OdbcDatabase::failWith(SQLSMALLINT handleType, SQLHANDLE handle, std::string_view what) const {
    fail(error::kDatabase,
         "ODBC error " + std::string(what) + " on '" + shown_ + "': " + diagnostics(handleType, handle));
}

OdbcStatement::OdbcStatement(OdbcDatabase& db) : db_(db) {
    if (!succeeded(SQLAllocHandle(SQL_HANDLE_STMT, db.handle(), &stmt_))) {
        db.failWith(SQL_HANDLE_DBC, db.handle(), "allocating a statement");
    }
}

OdbcStatement::~OdbcStatement() {
    SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
}

void OdbcStatement::failWith(std::string_view what) const {
    db_.failWith(SQL_HANDLE_STMT, stmt_, std::string(what) + " '" + sql_.substr(0, 200) + "'");
}

void OdbcStatement::bind(int index, const Value& value) {
    auto p = std::make_unique<Parameter>();
    switch (value.kind()) {
        case Value::Kind::Null:
        case Value::Kind::Empty:
            p->indicator = SQL_NULL_DATA;
            break;
        case Value::Kind::Integer:
            p->cType = SQL_C_SBIGINT;
            p->sqlType = SQL_BIGINT;
            p->number = *value.exactWhole64();
            break;
        case Value::Kind::Boolean:
            // Yes/no as the page engine's numbers: -1 for yes, 0 for no.
            p->cType = SQL_C_SBIGINT;
            p->sqlType = SQL_BIGINT;
            p->number = *value.toYesNo() ? -1 : 0;
            break;
        default:
            p->text = wide(value.toText());
            p->indicator = static_cast<SQLLEN>(p->text.size() * sizeof(SQLWCHAR));
            break;
    }
    SQLPOINTER data = nullptr;
    SQLLEN bufferLength = 0;
    SQLULEN columnSize = 0;
    if (p->cType == SQL_C_WCHAR) {
        data = p->text.data();
        bufferLength = p->indicator == SQL_NULL_DATA ? 0 : p->indicator;
        columnSize = std::max<SQLULEN>(p->text.size(), 1);
    } else {
        data = &p->number;
        columnSize = 19;
    }
    const SQLRETURN rc = SQLBindParameter(stmt_, static_cast<SQLUSMALLINT>(index), SQL_PARAM_INPUT, p->cType,
                                          p->sqlType, columnSize, 0, data, bufferLength, &p->indicator);
    parameters_.push_back(std::move(p));
    if (!succeeded(rc)) {
        failWith("binding a parameter of");
    }
}

void OdbcStatement::execute(std::string_view sql) {
    sql_ = std::string(sql);
    if (!holdsOneStatement(sql)) {
        fail(error::kDatabase, "Refused SQL text: it must hold exactly one statement");
    }
    std::u16string text = wide(sql);
    const SQLRETURN rc = SQLExecDirectW(stmt_, wideData(text), static_cast<SQLINTEGER>(text.size()));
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
    SQLWCHAR name[256] = {};
    SQLSMALLINT length = 0;
    if (!succeeded(SQLColAttributeW(stmt_, static_cast<SQLUSMALLINT>(i + 1), SQL_DESC_LABEL, name, sizeof name,
                                    &length, nullptr))) {
        failWith("naming a column of");
    }
    const auto units = std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)) / 2, 255);
    return utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(name), units));
}

Value OdbcStatement::column(int i) {
    const auto number = static_cast<SQLUSMALLINT>(i + 1);
    SQLLEN type = 0;
    if (!succeeded(SQLColAttributeW(stmt_, number, SQL_DESC_CONCISE_TYPE, nullptr, 0, nullptr, &type))) {
        failWith("reading the type of a column of");
    }
    SQLLEN indicator = 0;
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
    std::u16string text;
    SQLWCHAR buffer[1024];
    for (;;) {
        const SQLRETURN rc = SQLGetData(stmt_, number, SQL_C_WCHAR, buffer, sizeof buffer, &indicator);
        if (rc == SQL_NO_DATA) {
            break;
        }
        if (!succeeded(rc)) {
            failWith("reading a text of");
        }
        if (indicator == SQL_NULL_DATA) {
            return Value::null();
        }
        constexpr std::size_t kRoom = sizeof buffer / sizeof(SQLWCHAR) - 1;  // less the terminating zero
        const std::size_t units = indicator == SQL_NO_TOTAL || static_cast<std::size_t>(indicator) / 2 > kRoom
                                      ? kRoom
                                      : static_cast<std::size_t>(indicator) / 2;
        text.append(reinterpret_cast<const char16_t*>(buffer), units);
        if (rc == SQL_SUCCESS) {
            break;
        }
    }
    return Value::text(utf16ToUtf8(text));
}

}  // namespace garden::store
