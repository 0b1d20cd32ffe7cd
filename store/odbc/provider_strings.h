#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace garden::store {

// One key=value pair of a connection string, as the platform's data-access library reads it: the
// key trimmed of blanks (its case kept), the value trimmed and unquoted.
struct ConnectionPair {
    std::string key;
    std::string value;
};

// Reads "key=value;key=value" as the platform does: keys in any case, blanks around '=' and ';'
// ignored, a value quoted in double or single quotes (a doubled quote stands for itself) or, as
// ODBC writes it, in braces ("}}" for a brace) may hold ';'. Empty parts are skipped. A part
// without '=' or a quote left open fails with error::kInvalidConnection (the message names the
// key, never a value).
std::vector<ConnectionPair> readConnectionPairs(std::string_view connectionString);

// A value as an ODBC connection string writes it: in braces when it holds ';', a brace, or
// blanks at either end (a '}' inside doubled), else as it is.
std::string odbcValue(std::string_view value);

// The OLE DB forms a site's pages hold for the platform's data-access library, as the ODBC
// connection string that reaches the same database through the same vendor's ODBC driver:
//   Microsoft.Jet.OLEDB.4.0      Driver={Microsoft Access Driver (*.mdb)};DBQ=<Data Source>
//   Microsoft.ACE.OLEDB.12.0 (and later versions)
//                                Driver={Microsoft Access Driver (*.mdb, *.accdb)};DBQ=<Data Source>
//     with Jet OLEDB:Database Password as PWD, User ID as UID, Jet OLEDB:System Database as SystemDB;
//   SQLOLEDB                     Driver={SQL Server};...
//   SQLNCLI, SQLNCLI10, SQLNCLI11
//                                Driver={SQL Server Native Client 10.0 / 11.0};...
//   MSOLEDBSQL, MSOLEDBSQL19     Driver={ODBC Driver 17 / 18 for SQL Server};...
//     with Data Source (or Server, Address) as Server, Initial Catalog (or Database) as Database,
//     User ID as UID, Password as PWD, and Integrated Security=SSPI (or true, yes) as
//     Trusted_Connection=Yes.
// Keys that only tune the OLE DB provider (Persist Security Info, Mode, OLE DB Services, ...) are
// left out. Returns nothing for any other provider (MSDASQL's strings are ODBC strings already).
// A known provider's string without the database fails with error::kInvalidConnection.
std::optional<std::string> odbcStringForProvider(std::string_view connectionString);

// The forms above, for messages.
inline constexpr std::string_view kProviderForms =
    "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=FILE.mdb, Provider=Microsoft.ACE.OLEDB.12.0;Data "
    "Source=FILE.accdb, Provider=SQLOLEDB (or SQLNCLI11, MSOLEDBSQL);Data Source=HOST;Initial "
    "Catalog=DB;User "
    "ID=USER;Password=...";

}  // namespace garden::store
