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
