#pragma once

#include <string>
#include <string_view>

#include "store/odbc/odbc_api.h"

// The texts that cross the ODBC interface. On Windows they go through the wide-character calls as
// UTF-16, which every driver takes. Elsewhere they go through the narrow calls as UTF-8 bytes:
// unixODBC hands those to a narrow driver (Debian's SQLite driver is one) unchanged, whereas its
// wide calls would convert through the process's locale, which a program that never calls
// setlocale has as plain ASCII.

namespace garden::store {

#ifdef _WIN32
using OdbcChar = SQLWCHAR;
inline constexpr SQLSMALLINT kOdbcTextType = SQL_C_WCHAR;
inline constexpr SQLSMALLINT kOdbcTextSqlType = SQL_WVARCHAR;
#else
using OdbcChar = SQLCHAR;
inline constexpr SQLSMALLINT kOdbcTextType = SQL_C_CHAR;
inline constexpr SQLSMALLINT kOdbcTextSqlType = SQL_VARCHAR;
#endif
using OdbcText = std::basic_string<OdbcChar>;

OdbcText toOdbcText(std::string_view utf8);
// The text of a buffer the driver filled: up to units characters, or to the first zero.
std::string fromOdbcText(const OdbcChar* text, std::size_t units);

// The calls that take or give texts, in this platform's flavour.
SQLRETURN odbcDriverConnect(SQLHDBC dbc, OdbcText& connectionString);
SQLRETURN odbcExecDirect(SQLHSTMT stmt, OdbcText& sql);
// One diagnostic record as "[SQLSTATE] message"; nothing when there is no such record.
bool odbcDiagnostic(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT record, std::string& out);
SQLRETURN odbcColumnLabel(SQLHSTMT stmt, SQLUSMALLINT column, std::string& out);
SQLRETURN odbcDbmsName(SQLHDBC dbc, std::string& out);
// A whole-number SQLGetInfo answer (SQL_TXN_CAPABLE, SQL_TXN_ISOLATION_OPTION, ...), through the
// wide call on Windows (Wine's odbc32 has no narrow one).
SQLRETURN odbcNumberInfo(SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER out, SQLSMALLINT size);

}  // namespace garden::store
