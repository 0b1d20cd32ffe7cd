// The connection strings a site holds for the platform's data-access library (OLE DB providers of
// Access and SQL Server) as the ODBC strings that reach the same databases; the platform's grammar
// of key=value pairs; passwords kept out of every message.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "myhua/frame/failure.h"
#include "store/connection_string_shown.h"
#include "store/engine_registry.h"
#include "store/odbc/odbc_engine.h"
#include "store/odbc/provider_strings.h"

namespace garden::testing {
namespace {

// Each case pairs a provider string with the ODBC string odbcStringForProvider must return for it,
// or std::nullopt where it returns no mapping rather than throwing. Keys are matched without
// regard to case or surrounding blanks. Output keys follow the order of the input, so Data Source,
// Integrated Security, Initial Catalog become Server, Trusted_Connection, Database. Keys such as
// Persist Security Info and Mode are dropped, and so is Integrated Security=false. Data Source and
// Server name the same key, so whichever comes first wins.
TEST(ProviderStrings, EachFormBecomesTheOdbcStringOfTheSameDatabase) {
    struct Case {
        const char* what;
        std::string given;
        std::optional<std::string> odbc;  // nothing: not a provider string this mapping reads
    } cases[] = {
        {"Jet 4.0", "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=D:\\game\\user.mdb",
         "Driver={Microsoft Access Driver (*.mdb)};DBQ=D:\\game\\user.mdb"},
        {"Jet 4.0, keys in any case, blanks, a trailing ';'",
         "  provider = MICROSOFT.JET.OLEDB.4.0 ;  DATA SOURCE = D:\\game\\user.mdb ; ",
         "Driver={Microsoft Access Driver (*.mdb)};DBQ=D:\\game\\user.mdb"},
        {"Jet 4.0, database password, user, tuning keys left out",
         "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=D:\\g\\u.mdb;Persist Security Info=False;Mode=Share "
         "Deny "
         "None;Jet OLEDB:Database Password=pa55;User ID=Admin",
         "Driver={Microsoft Access Driver (*.mdb)};DBQ=D:\\g\\u.mdb;PWD=pa55;UID=Admin"},
        {"Jet 4.0, a quoted path holding ';' and blanks",
         "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"D:\\my game;old\\user.mdb\"",
         "Driver={Microsoft Access Driver (*.mdb)};DBQ={D:\\my game;old\\user.mdb}"},
        {"Jet 4.0, single quotes, a doubled quote inside",
         "Provider=Microsoft.Jet.OLEDB.4.0;Data Source='D:\\Li''s\\user.mdb'",
         "Driver={Microsoft Access Driver (*.mdb)};DBQ=D:\\Li's\\user.mdb"},
        {"ACE 12", "Provider=Microsoft.ACE.OLEDB.12.0;Data Source=D:\\game\\user.accdb",
         "Driver={Microsoft Access Driver (*.mdb, *.accdb)};DBQ=D:\\game\\user.accdb"},
        {"ACE 16, system database",
         "Provider=Microsoft.ACE.OLEDB.16.0;Data Source=u.mdb;Jet OLEDB:System Database=s.mdw",
         "Driver={Microsoft Access Driver (*.mdb, *.accdb)};DBQ=u.mdb;SystemDB=s.mdw"},
        {"SQLOLEDB", "Provider=SQLOLEDB;Data Source=HOST;Initial Catalog=DB;User ID=U;Password=P",
         "Driver={SQL Server};Server=HOST;Database=DB;UID=U;PWD=P"},
        {"SQLOLEDB.1, Server and Database, a named instance",
         "Provider=SQLOLEDB.1;Server=HOST\\SQLEXPRESS;Database=game;UID=u;PWD=p",
         "Driver={SQL Server};Server=HOST\\SQLEXPRESS;Database=game;UID=u;PWD=p"},
        {"SQLNCLI11, integrated security",
         "Provider=SQLNCLI11;Data Source=HOST,1433;Integrated Security=SSPI;Initial Catalog=DB",
         "Driver={SQL Server Native Client 11.0};Server=HOST,1433;Trusted_Connection=Yes;Database=DB"},
        {"SQLNCLI10, integrated security false is left out",
         "Provider=SQLNCLI10;Data Source=H;Integrated Security=false;User ID=u;Password=p",
         "Driver={SQL Server Native Client 10.0};Server=H;UID=u;PWD=p"},
        {"MSOLEDBSQL", "Provider=MSOLEDBSQL;Data Source=H;Initial Catalog=D;Integrated Security=SSPI",
         "Driver={ODBC Driver 17 for SQL Server};Server=H;Database=D;Trusted_Connection=Yes"},
        {"MSOLEDBSQL19", "Provider=MSOLEDBSQL19;Data Source=H;Initial Catalog=D",
         "Driver={ODBC Driver 18 for SQL Server};Server=H;Database=D"},
        {"a password holding ';', '}' and a quote", "Provider=SQLOLEDB;Data Source=H;Password=\"a;b}c\"\"d\"",
         "Driver={SQL Server};Server=H;PWD={a;b}}c\"d}"},
        {"a password with blanks at its ends", "Provider=SQLOLEDB;Data Source=H;Password=' p '",
         "Driver={SQL Server};Server=H;PWD={ p }"},
        {"a key given twice: the first wins", "Provider=SQLOLEDB;Data Source=A;Server=B",
         "Driver={SQL Server};Server=A"},
        {"the ODBC bridge provider: not this mapping's", "Provider=MSDASQL;DSN=garden", std::nullopt},
        {"a plain ODBC string", "Driver={SQLite3};Database=/tmp/p.db", std::nullopt},
        {"an unknown provider", "Provider=OraOLEDB.Oracle;Data Source=orcl", std::nullopt},
    };
    // SCOPED_TRACE attaches the case's label to any failure, so the loop runs through every case
    // and a mismatch names its case. Comparing two optionals also fails when one side holds a
    // string and the other holds nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(store::odbcStringForProvider(c.given), c.odbc);
    }
}

// Each string is malformed or lacks its database, and must be refused with a Failure. Each one
// puts the word "secret" in a password or in the text after one, so the message must explain the
// fault through key names alone.
TEST(ProviderStrings, AStringThatCannotBeReadIsRefusedWithoutShowingAPassword) {
    struct Case {
        const char* what;
        std::string given;
        const char* says;
    } cases[] = {
        {"Jet without its file", "Provider=Microsoft.Jet.OLEDB.4.0;Jet OLEDB:Database Password=secret",
         "names no database: write Data Source=FILE.mdb"},
        {"SQL Server without its server", "Provider=SQLOLEDB;Initial Catalog=DB;Password=secret",
         "names no database: write Data Source=HOST;Initial Catalog=DB"},
        {"a password's quote left open", "Provider=SQLOLEDB;Data Source=H;Password=\"secret;x",
         "opens a quote in the value of 'Password' that does not close"},
        {"a password holding ';' unquoted", "Provider=SQLOLEDB;Data Source=H;Password=ab;secret",
         "has a part without '=' after the key 'Password'"},
        {"more after a quoted password", "Provider=SQLOLEDB;Data Source=H;Password=\"a\"secret",
         "has more after the quoted value of 'Password'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            store::odbcStringForProvider(c.given);
            // Reached only when the call returns. An exception of another type passes this catch,
            // and gtest reports it as a failure of the test.
            ADD_FAILURE() << "accepted";
        } catch (const Failure& f) {
            EXPECT_EQ(f.code, error::kInvalidConnection);
            EXPECT_NE(f.description.find(c.says), std::string::npos) << f.description;
            // In "Password=ab;secret" the unquoted ';' splits the password, and the message names
            // the key 'Password' rather than the piece after it.
            EXPECT_EQ(f.description.find("secret"), std::string::npos) << f.description;
        }
    }
}

// The mapped string goes to the driver manager; when the driver is missing (no Access driver on
// Linux) the message names the ODBC string with its password masked, braces and all.
TEST(ProviderStrings, TheConnectionErrorShowsTheMappedStringWithoutItsPassword) {
    // The Jet string is resolved through the built-in engines rather than mapped directly. It
    // lands on the ODBC engine, whose location is the mapped string.
    const store::ResolvedEngine resolved = store::builtInEngines().resolve(
        "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/tmp/no-such-garden.mdb;Jet OLEDB:Database "
        "Password=\"se;cr}et\"");
    ASSERT_EQ(resolved.engine->name, "ODBC");
    // The password se;cr}et holds ';' and '}', so it is braced and its '}' doubled.
    EXPECT_EQ(resolved.location,
              "Driver={Microsoft Access Driver (*.mdb)};DBQ=/tmp/no-such-garden.mdb;PWD={se;cr}}et}");
    // The masking replaces the whole braced value, braces included, so the doubled '}' and the ';'
    // inside it cannot end the mask early.
    EXPECT_EQ(store::withoutPassword(resolved.location),
              "Driver={Microsoft Access Driver (*.mdb)};DBQ=/tmp/no-such-garden.mdb;PWD=…");
    try {
        // Constructing the connection opens it, so the missing driver surfaces here as a thrown
        // Failure.
        store::OdbcEngineConnection connection(resolved.location);
        ADD_FAILURE() << "connected to a database through a driver this machine lacks";
    } catch (const Failure& f) {
        EXPECT_NE(f.description.find("Cannot connect through ODBC with 'Driver={Microsoft Access Driver "
                                     "(*.mdb)};DBQ=/tmp/no-such-garden.mdb;PWD=…'"),
                  std::string::npos)
            << f.description;
        // "cr}" occurs only inside the password. Its absence shows that no piece of the braced
        // value reached the message, not even the part past its ';'.
        EXPECT_EQ(f.description.find("cr}"), std::string::npos) << f.description;
    }
}

}  // namespace
}  // namespace garden::testing
