/*
 * Converts between the component's UTF-8 strings and the character type the platform's ODBC calls
 * take, and wraps each ODBC call that passes or returns text so callers use one name on both
 * platforms. Each wrapper that returns text fills a fixed, zero-initialised buffer and reads it
 * back through fromOdbcText, which stops at the first zero.
 */
#include "store/odbc/odbc_text.h"

#include "store/odbc/wide_text.h"

#include <mutex>

namespace garden::store {

#ifdef _WIN32

OdbcText toOdbcText(std::string_view utf8) {
    const std::u16string wide = utf8ToUtf16(utf8);
    // The pointer and length construct a new OdbcText holding its own characters, so the result
    // outlives the temporary u16string.
    return OdbcText(reinterpret_cast<const SQLWCHAR*>(wide.data()), wide.size());
}

std::string fromOdbcText(const OdbcChar* text, std::size_t units) {
    std::size_t n = 0;
    while (n < units && text[n] != 0) {
        ++n;
    }
    return utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), n));
}

#else

OdbcText toOdbcText(std::string_view utf8) {
    return OdbcText(reinterpret_cast<const SQLCHAR*>(utf8.data()), utf8.size());
}

std::string fromOdbcText(const OdbcChar* text, std::size_t units) {
    std::size_t n = 0;
    while (n < units && text[n] != 0) {
        ++n;
    }
    // No conversion is made here: the driver's bytes are taken as UTF-8 as they are.
    return std::string(reinterpret_cast<const char*>(text), n);
}

#endif

SQLRETURN odbcDriverConnect(SQLHDBC dbc, OdbcText& connectionString) {
    // The driver writes the completed connection string here, with room for 1024 characters; only
    // the return code leaves this function.
    OdbcChar out[1024];
    SQLSMALLINT outLength = 0;
    const auto size = static_cast<SQLSMALLINT>(connectionString.size());
    // One connect at a time in the process: not every driver's connect is safe beside another's
    // (the PostgreSQL driver's reads memory another thread's connect has freed, as the address
    // sanitizer showed). Connections are pooled, so connecting is rare and this costs nothing.
    static std::mutex connecting;
    // The lock is held through the driver's whole connect and released when the call returns.
    const std::lock_guard one(connecting);
#ifdef _WIN32
    // With no window handle and SQL_DRIVER_NOPROMPT the driver fails on a missing detail instead
    // of asking for it.
    return SQLDriverConnectW(dbc, nullptr, connectionString.data(), size, out, 1024, &outLength,
                             SQL_DRIVER_NOPROMPT);
#else
    return SQLDriverConnect(dbc, nullptr, connectionString.data(), size, out, 1024, &outLength,
                            SQL_DRIVER_NOPROMPT);
#endif
}

SQLRETURN odbcExecDirect(SQLHSTMT stmt, OdbcText& sql) {
#ifdef _WIN32
    // The length is given in characters, so the driver reads exactly the text.
    return SQLExecDirectW(stmt, sql.data(), static_cast<SQLINTEGER>(sql.size()));
#else
    return SQLExecDirect(stmt, sql.data(), static_cast<SQLINTEGER>(sql.size()));
#endif
}

bool odbcDiagnostic(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT record, std::string& out) {
    // Five SQLSTATE characters and a terminating zero; the message takes 1023 characters plus its
    // zero, so a longer message is cut there.
    OdbcChar state[6] = {};
    SQLINTEGER nativeError = 0;
    OdbcChar message[1024] = {};
    SQLSMALLINT length = 0;
#ifdef _WIN32
    const SQLRETURN rc =
        SQLGetDiagRecW(handleType, handle, record, state, &nativeError, message, 1023, &length);
#else
    const SQLRETURN rc =
        SQLGetDiagRec(handleType, handle, record, state, &nativeError, message, 1023, &length);
#endif
    // Past the last record the call gives SQL_NO_DATA, so a caller can step record numbers from 1
    // until this returns false.
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
        return false;
    }
    // Example: state 42S02 with message "no table" gives "[42S02] no table".
    out = "[" + fromOdbcText(state, 5) + "] " + fromOdbcText(message, 1023);
    return true;
}

SQLRETURN odbcColumnLabel(SQLHSTMT stmt, SQLUSMALLINT column, std::string& out) {
    OdbcChar label[256] = {};
    SQLSMALLINT length = 0;
#ifdef _WIN32
    // The buffer length is in bytes, one character short of the array, so the label keeps a
    // terminating zero; a longer label is cut to 255 characters.
    const SQLRETURN rc = SQLColAttributeW(stmt, column, SQL_DESC_LABEL, label,
                                          sizeof label - sizeof(OdbcChar), &length, nullptr);
#else
    const SQLRETURN rc = SQLColAttribute(stmt, column, SQL_DESC_LABEL, label, sizeof label - sizeof(OdbcChar),
                                         &length, nullptr);
#endif
    // Read even when the call failed; a buffer the driver left untouched gives an empty label.
    out = fromOdbcText(label, 255);
    return rc;
}

SQLRETURN odbcDbmsName(SQLHDBC dbc, std::string& out) {
    OdbcChar name[128] = {};
    SQLSMALLINT length = 0;
#ifdef _WIN32
    // As for labels, the name keeps a terminating zero and is cut to 127 characters.
    const SQLRETURN rc = SQLGetInfoW(dbc, SQL_DBMS_NAME, name, sizeof name - sizeof(OdbcChar), &length);
#else
    const SQLRETURN rc = SQLGetInfo(dbc, SQL_DBMS_NAME, name, sizeof name - sizeof(OdbcChar), &length);
#endif
    out = fromOdbcText(name, 127);
    return rc;
}

SQLRETURN odbcNumberInfo(SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER out, SQLSMALLINT size) {
    SQLSMALLINT length = 0;
#ifdef _WIN32
    // The length the driver reports is dropped: a number answer has the fixed size the caller
    // gives.
    return SQLGetInfoW(dbc, type, out, size, &length);
#else
    return SQLGetInfo(dbc, type, out, size, &length);
#endif
}

}  // namespace garden::store
