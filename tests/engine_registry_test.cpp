// Connection strings and the engines they name: the forms this build understands, the messages
// for those it does not, and a new engine added by one registration.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "myhua/frame/failure.h"
#include "store/connection_string_shown.h"
#include "store/engine_registry.h"
#include "store/engines.h"
#include "tests/support/test_database.h"

namespace garden::testing {
namespace {

constexpr const char* kForms = "sqlite:PATH or a plain file path";

struct ResolveCase {
    const char* what;
    std::string connectionString;
    // The engine and its location when the string resolves ...
    const char* engine;
    std::string location;
    // ... or else the failure's code and the texts its message holds, and one it must not hold.
    int code;
    std::vector<std::string> messageHolds;
    std::string messageLacks;
};

std::ostream& operator<<(std::ostream& out, const ResolveCase& c) {
    return out << c.what << " '" << c.connectionString << "'";
}

ResolveCase resolves(const char* what, std::string s, const char* engine, std::string location) {
    return {what, std::move(s), engine, std::move(location), 0, {}, {}};
}

ResolveCase fails(const char* what, std::string s, std::vector<std::string> holds, std::string lacks = {}) {
    return {what, std::move(s), nullptr, {}, error::kInvalidConnection, std::move(holds), std::move(lacks)};
}

class ConnectionStringForm : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ConnectionStringForm, NamesItsEngineOrFailsSayingWhatIsUnderstood) {
    const ResolveCase& c = GetParam();
    try {
        const store::ResolvedEngine resolved = store::builtInEngines().resolve(c.connectionString);
        ASSERT_NE(c.engine, nullptr) << "resolved to " << resolved.engine->name << " instead of failing";
        EXPECT_EQ(resolved.engine->name, c.engine);
        EXPECT_EQ(resolved.location, c.location);
    } catch (const Failure& failure) {
        ASSERT_EQ(c.engine, nullptr) << "failed: " << failure.description;
        EXPECT_EQ(failure.code, c.code);
        for (const std::string& text : c.messageHolds) {
            EXPECT_NE(failure.description.find(text), std::string::npos)
                << "'" << failure.description << "' lacks '" << text << "'";
        }
        if (!c.messageLacks.empty()) {
            EXPECT_EQ(failure.description.find(c.messageLacks), std::string::npos) << failure.description;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ConnectionStringForm,
    ::testing::Values(
        resolves("plain file name", "garden.db", "SQLite", "garden.db"),
        resolves("absolute path", "/var/lib/garden/players.db", "SQLite", "/var/lib/garden/players.db"),
        resolves("sqlite scheme", "sqlite:/tmp/players.db", "SQLite", "/tmp/players.db"),
        resolves("scheme in capitals", "SQLite:players.db", "SQLite", "players.db"),
        resolves("sqlite scheme with a drive", "sqlite:C:\\game\\players.db", "SQLite",
                 "C:\\game\\players.db"),
        resolves("drive letter", "C:\\game\\players.db", "SQLite", "C:\\game\\players.db"),
        resolves("drive letter, relative", "d:players.db", "SQLite", "d:players.db"),
        resolves("colon after a dot", "./a:b.db", "SQLite", "./a:b.db"),
        resolves("colon after a blank", "my garden:1.db", "SQLite", "my garden:1.db"),
        resolves("colon after a leading digit", "9x:players.db", "SQLite", "9x:players.db"),
        resolves("Chinese file name", "花园:1.db", "SQLite", "花园:1.db"),
        resolves("ODBC driver", "Driver={SQLite3};Database=/tmp/players.db", "ODBC",
                 "Driver={SQLite3};Database=/tmp/players.db"),
        resolves("ODBC driver, key in capitals", "DRIVER=SQLite3;Database=C:\\game\\players.db", "ODBC",
                 "DRIVER=SQLite3;Database=C:\\game\\players.db"),
        resolves("ODBC data source", "DSN=garden;UID=gardener", "ODBC", "DSN=garden;UID=gardener"),
        resolves("ODBC file data source", "FileDSN=garden.dsn", "ODBC", "FileDSN=garden.dsn"),
        resolves("ODBC bridge provider", "Provider=MSDASQL;Driver=SQLite3;Database=/tmp/p.db", "ODBC",
                 "Driver=SQLite3;Database=/tmp/p.db"),
        resolves("ODBC bridge provider, versioned, blanks", "provider = MSDASQL.1; DSN=garden", "ODBC",
                 "DSN=garden"),
        resolves("Access's OLE DB provider, through Access's ODBC driver",
                 "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\game\\users.mdb", "ODBC",
                 "Driver={Microsoft Access Driver (*.mdb)};DBQ=C:\\game\\users.mdb"),
        fails("another provider", "Provider=OraOLEDB.Oracle;Data Source=orcl;User ID=u;Password=secret",
              {"the provider 'OraOLEDB.Oracle' is not one this build can use", kForms, "Driver={NAME}",
               "DSN=NAME", "Provider=MSDASQL;", "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=FILE.mdb",
               "Provider=SQLOLEDB"},
              "secret"),
        fails("bridge provider with nothing to pass on", "Provider=MSDASQL",
              {"the provider 'MSDASQL' must be followed by", "Driver={NAME}"}),
        fails("bridge provider with a provider's string", "Provider=MSDASQL;Data Source=users.mdb",
              {"must be followed by", "DSN=NAME"}),
        fails("empty", "", {"empty", kForms}),
        fails("sqlite scheme naming nothing", "sqlite:", {"'sqlite:' names no database", kForms}),
        fails("unknown scheme", "mysql://gardener:secret@db.example/game",
              {std::string("unknown connection string form 'mysql://…': this build understands ") + kForms},
              "secret"),
        fails("unknown scheme, nothing after it", "mysql:", {"unknown connection string form 'mysql:':"}),
        fails("file URI", "file:players.db", {"'file:…'", kForms}),
        fails("scheme with + and -", "odbc+x-y:dsn", {"'odbc+x-y:…'", kForms}),
        resolves("postgresql URI, kept whole for libpq", "postgresql://gardener:secret@localhost/game",
                 "PostgreSQL", "postgresql://gardener:secret@localhost/game"),
        resolves("postgres URI", "postgres://localhost/game", "PostgreSQL", "postgres://localhost/game"),
        resolves("postgresql in capitals", "POSTGRESQL://localhost/game", "PostgreSQL",
                 "POSTGRESQL://localhost/game"),
        resolves("postgresql socket folder", "postgresql:///game?host=/run/postgresql", "PostgreSQL",
                 "postgresql:///game?host=/run/postgresql"),
        // libpq's key=value form is a valid file name: it stays a SQLite path.
        resolves("key=value form", "host=localhost dbname=game", "SQLite", "host=localhost dbname=game"),
        fails("postgresql naming nothing",
              "postgresql:", {"'postgresql:' names no database", "postgresql://"})),
    [](const auto& testParam) { return "Case" + std::to_string(testParam.index); });

// Each way into the store refuses a form no engine understands the same way.
TEST(ConnectionStringForm, EveryOpenerRefusesAnUnknownFormAlike) {
    const std::vector<std::pair<const char*, std::function<void(std::string_view)>>> openers = {
        {"engine connection", [](std::string_view s) { store::GardenStoreEngines().connect(s); }},
        {"player admin", [](std::string_view s) { store::openPlayerAdmin(s, true); }},
        {"account store", [](std::string_view s) { store::openAccountStore(s, true); }},
    };
    for (const auto& [what, open] : openers) {
        for (const char* s : {"mysql://localhost/game", "odbc:garden"}) {
            try {
                open(s);
                ADD_FAILURE() << what << " opened " << s;
            } catch (const Failure& failure) {
                EXPECT_EQ(failure.code, error::kInvalidConnection) << what << " " << s;
                EXPECT_NE(failure.description.find(kForms), std::string::npos) << failure.description;
            }
        }
    }
}

// An engine added to a registry takes its forms, even those a note said were missing; the
// others stay as they were.
TEST(EngineRegistry, ANewEngineIsOneRegistration) {
    std::vector<std::string> opened;
    store::EngineRegistry registry;
    registry.noteMissing("PostgreSQL", {"postgresql", "postgres"});
    registry.add(store::EngineRegistration{
        .name = "Stand-in",
        .schemes = {"postgresql", "postgres"},
        .plainPaths = false,
        .keepScheme = true,
        .forms = "postgresql://...",
        .open = {.connect = [&](const std::string& location) -> std::unique_ptr<EngineConnection> {
                     opened.push_back(location);
                     return nullptr;
                 },
                 .playerAdmin = {},
                 .accountStore = {},
                 .backup = {}},
        .keywords = {},
        .bridgeProviders = {},
        .fromProvider = {},
    });

    EXPECT_EQ(store::GardenStoreEngines(registry).connect("postgres://localhost/game"), nullptr);
    EXPECT_EQ(opened, std::vector<std::string>{"postgres://localhost/game"});
    EXPECT_EQ(registry.resolve("postgresql://h/g").engine->name, "Stand-in");
    EXPECT_EQ(registry.understoodForms(), "postgresql://...");
    try {
        registry.resolve("players.db");
        ADD_FAILURE() << "a plain path resolved without an engine for plain paths";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.code, error::kInvalidConnection);
        EXPECT_NE(failure.description.find("postgresql://..."), std::string::npos) << failure.description;
    }
}

TEST(EngineRegistry, TwoEnginesForOneFormAreRefused) {
    store::EngineRegistry registry;
    registry.add({.name = "A",
                  .schemes = {"a1"},
                  .plainPaths = true,
                  .keepScheme = false,
                  .forms = "a1:X",
                  .open = {},
                  .keywords = {},
                  .bridgeProviders = {},
                  .fromProvider = {}});
    struct Case {
        const char* what;
        store::EngineRegistration second;
    } cases[] = {
        {"same scheme",
         {.name = "B",
          .schemes = {"b1", "a1"},
          .plainPaths = false,
          .keepScheme = false,
          .forms = "",
          .open = {},
          .keywords = {},
          .bridgeProviders = {},
          .fromProvider = {}}},
        {"plain paths twice",
         {.name = "C",
          .schemes = {"c1"},
          .plainPaths = true,
          .keepScheme = false,
          .forms = "",
          .open = {},
          .keywords = {},
          .bridgeProviders = {},
          .fromProvider = {}}},
    };
    for (auto& c : cases) {
        try {
            registry.add(c.second);
            ADD_FAILURE() << c.what << ": added";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.code, error::kInternal) << c.what;
        }
    }
    EXPECT_EQ(registry.understoodForms(), "a1:X");
}

// A connection string shown to a person keeps everything but its password, in every form a
// connection string of this build may take.
TEST(ConnectionStringForm, APasswordIsNeverShown) {
    const std::pair<const char*, const char*> cases[] = {
        // libpq URIs: the user information and the password parameters.
        {"postgresql://gardener:secret@db.example:5432/game", "postgresql://gardener:…@db.example:5432/game"},
        {"postgres://gardener@db.example/game", "postgres://gardener@db.example/game"},
        {"POSTGRESQL://g:s3cret@/garden?host=/tmp/x", "POSTGRESQL://g:…@/garden?host=/tmp/x"},
        {"postgresql://g:p@ss@h/game", "postgresql://g:…@h/game"},
        {"postgresql://g:secret@h1:5432,h2:5433/game?target_session_attrs=read-write",
         "postgresql://g:…@h1:5432,h2:5433/game?target_session_attrs=read-write"},
        {"postgresql:///game?host=/run/pg&password=secret&user=g",
         "postgresql:///game?host=/run/pg&password=…&user=g"},
        {"postgresql://h/game?password=secret", "postgresql://h/game?password=…"},
        {"postgresql://h/game?user=a&password=one&password=two",
         "postgresql://h/game?user=a&password=…&password=…"},
        {"postgresql://h/game?Password=secret", "postgresql://h/game?Password=…"},
        {"postgresql://h/game?sslpassword=key&sslmode=require",
         "postgresql://h/game?sslpassword=…&sslmode=require"},
        {"postgresql://h/game?passwordless=yes", "postgresql://h/game?passwordless=yes"},
        {"postgresql://g:secret@h", "postgresql://g:…@h"},
        // ODBC and OLE DB key=value pairs: PWD and Password in any case, blanks and quoting.
        {"Driver=SQLite3;Database=/tmp/g.db", "Driver=SQLite3;Database=/tmp/g.db"},
        {"DSN=garden;UID=gardener;PWD=secret", "DSN=garden;UID=gardener;PWD=…"},
        {"DSN=garden;uid=gardener;pwd=secret;", "DSN=garden;uid=gardener;pwd=…;"},
        {"DSN=garden; Pwd = secret ;UID=g", "DSN=garden; Pwd =…;UID=g"},
        {"PWD=secret", "PWD=…"},
        {"DSN=garden;PWD={se;cr}}et};UID=g", "DSN=garden;PWD=…;UID=g"},
        {"Provider=MSDASQL;DSN=garden;PWD=secret", "Provider=MSDASQL;DSN=garden;PWD=…"},
        {"Provider=SQLOLEDB;Data Source=HOST;Initial Catalog=DB;User ID=U;Password=P",
         "Provider=SQLOLEDB;Data Source=HOST;Initial Catalog=DB;User ID=U;Password=…"},
        {"Provider=SQLOLEDB;User ID=U;PASSWORD=\"a;b\";Data Source=H",
         "Provider=SQLOLEDB;User ID=U;PASSWORD=…;Data Source=H"},
        {"Provider=SQLOLEDB;password='it''s';Data Source=H", "Provider=SQLOLEDB;password=…;Data Source=H"},
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=D:\\game\\user.mdb;Jet OLEDB:Database Password=x",
         "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=D:\\game\\user.mdb;Jet OLEDB:Database Password=…"},
        {"DRIVER={Microsoft Access Driver (*.mdb)};DBQ=D:\\game\\user.mdb;PWD=x",
         "DRIVER={Microsoft Access Driver (*.mdb)};DBQ=D:\\game\\user.mdb;PWD=…"},
        // libpq's keyword form, which this build reads as a SQLite path but must not show either.
        {"host=db password=secret dbname=garden", "host=db password=… dbname=garden"},
        {"host=db password = 'a b' dbname=garden", "host=db password = … dbname=garden"},
        // Strings without a password stay as they are.
        {"garden.db", "garden.db"},
        {"sqlite:/tmp/a@b:c.db", "sqlite:/tmp/a@b:c.db"},
        {"/tmp/a;b.db", "/tmp/a;b.db"},
        {"C:\\game\\players.db", "C:\\game\\players.db"},
        {"", ""},
    };
    for (const auto& [given, shown] : cases) {
        EXPECT_EQ(store::withoutPassword(given), shown) << given;
    }
}

}  // namespace
}  // namespace garden::testing
