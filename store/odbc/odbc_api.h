#pragma once

// The ODBC C interface: on Windows the platform's own (odbc32), elsewhere unixODBC's, whose
// SQLWCHAR is 16 bits as on Windows.
#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

static_assert(sizeof(SQLWCHAR) == 2, "the ODBC engine needs 16-bit wide characters (UTF-16)");

namespace garden::store {

// A connection attribute's whole-number value, as SQLSetConnectAttr takes it: ODBC passes such
// values in the pointer argument itself.
inline SQLPOINTER attributeValue(SQLULEN value) {
    return reinterpret_cast<SQLPOINTER>(value);  // NOLINT(performance-no-int-to-ptr): the ODBC convention
}

}  // namespace garden::store
