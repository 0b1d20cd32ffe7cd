// The operator's command line `garden`, run as a program: init, player rows, page requests and
// the item-list merge, and what it says about arguments it cannot use.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "accounts/passwords.h"
#include "myhua/frame/sql_texts.h"
#include "store/engines.h"
#include "tests/support/engine_fixtures.h"
#include "tests/support/garden_text.h"
#include "tests/support/postgres_server.h"
#include "tests/support/value_printer.h"

namespace garden::testing {
namespace {

// Fixed clock text that the page test hands to gardenText as the garden's time, so the drawn page
// does not depend on when the test runs.
constexpr const char* kTime = "2026-12-12 09:00:00";

// Wraps s in single quotes for the shell that std::system runs, and turns each embedded quote into
// '\'' (close, escaped quote, reopen). For example, it's becomes 'it'\''s'. Every argument and
// path given to garden passes through here, so names with spaces, pipes or semicolons reach the
// program as one word.
std::string shellQuoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// Binary mode keeps the bytes, such as a \r\n, exactly as garden wrote them. The whole file comes
// back as one string.
std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// What one run of the program left behind. exitCode holds its exit status, or -1 when it did not
// exit normally. out and err hold everything it wrote to stdout and stderr.
struct CommandRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Each test gets a fresh scratch folder. It holds players.db and the stdin, stdout and stderr
// files of garden(), and it is removed when the test object is destroyed.
class CliTest : public ::testing::Test {
  protected:
    CliTest() {
        // The counter is shared by every CliTest in this process, and the pid tells concurrent
        // test processes apart, so no two fixtures share a folder. For example, the third fixture
        // of process 4711 uses garden-cli-test-4711-2.
        static std::atomic<int> counter{0};
        folder = std::filesystem::temp_directory_path() /
                 ("garden-cli-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        // Clears a folder left by an earlier process that had the same pid, so a test never starts
        // with old rows.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        db = (folder / "players.db").string();
    }
    ~CliTest() override {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // Runs the program through the shell with every argument quoted. It feeds `input` on stdin and
    // captures both output streams in files in the folder. The capture files are rewritten on each
    // call, so the returned CommandRun holds the only copy of a run's output. runAs, when set,
    // goes in front of the program path so that the same command runs as another user.
    CommandRun garden(const std::vector<std::string>& arguments, const std::string& input = "") {
        std::string command = runAs + shellQuoted(GARDEN_CLI_PATH);
        for (const auto& a : arguments) {
            command += " " + shellQuoted(a);
        }
        const auto out = folder / "stdout";
        const auto err = folder / "stderr";
        const auto in = folder / "stdin";
        // The stdin file is written even when input is empty. That way garden reads end of file at
        // once, not the test runner's own stdin.
        std::ofstream(in, std::ios::binary) << input;
        command += " >" + shellQuoted(out.string()) + " 2>" + shellQuoted(err.string()) + " <" +
                   shellQuoted(in.string());
        // std::system waits for the shell and returns its wait status, which WIFEXITED and
        // WEXITSTATUS decode.
        const int status = std::system(command.c_str());
        CommandRun run;
        // A run ended by a signal has no exit code. Giving it -1 keeps it from matching any
        // expected code, 0 included.
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.out = contents(out);
        run.err = contents(err);
        return run;
    }

    // A database with the player table and the given players.
    void initWith(const std::vector<std::vector<std::string>>& players) {
        // An ASSERT_* in this helper returns from initWith only. The calling test goes on after a
        // fatal failure here, so later expectations may report follow-on errors.
        ASSERT_EQ(garden({"init", "--db", db}).exitCode, 0);
        // `add` is a copy, so the caller's rows stay as given. Each one becomes, for example,
        // {"player", "add", "花匠", "--silver", "3000", "--db", db}.
        for (auto add : players) {
            add.insert(add.begin(), {"player", "add"});
            add.insert(add.end(), {"--db", db});
            const CommandRun r = garden(add);
            ASSERT_EQ(r.exitCode, 0) << r.err;
        }
    }

    std::filesystem::path folder;
    std::string db;
    // Left empty by every test except the read-only database test, which sets it only when the
    // tests run as root.
    std::string runAs;  // a command that runs garden as another user, with its trailing space

    // The shared body of the SQLite and PostgreSQL player-lifecycle tests. The engine-specific
    // steps arrive as the two callbacks.
    void playersChangeWithTheirAccountsAndSessions(
        const std::string& connection, const std::function<void()>& addSessions,
        const std::function<void(const std::string&, const std::string&)>& expectRows);
};

// garden init must print the path of the database it made. A later init must keep the player added
// in between.
TEST_F(CliTest, InitCreatesTheTableAndKeepsExistingRows) {
    const CommandRun first = garden({"init", "--db", db});
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_NE(first.out.find(db), std::string::npos) << first.out;
    ASSERT_EQ(garden({"player", "add", "花匠", "--db", db}).exitCode, 0);

    // The "sqlite:" prefix names the same file. This checks both that the prefixed form is
    // accepted and that init leaves existing rows alone.
    EXPECT_EQ(garden({"init", "--db", "sqlite:" + db}).exitCode, 0);
    EXPECT_EQ(garden({"player", "show", "花匠", "--db", db}).exitCode, 0);
}

// How SQLite would find one player: the query plan of the component's select.
std::string lookupPlan(const std::string& path) {
    // Opens the file with SQLite directly, not through garden, and asks for the plan of the
    // statement that sql::selectForAction builds for a sample name.
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* plan = nullptr;
    const std::string sql = "EXPLAIN QUERY PLAN " + sql::selectForAction(Value::text("花匠"));
    sqlite3_prepare_v2(db, sql.c_str(), -1, &plan, nullptr);
    std::string detail;
    // EXPLAIN QUERY PLAN returns one row per plan step, with the readable text in column 3.
    // Joined, they read, for example, "SEARCH 用户 USING INDEX garden_player_name (姓名=?)".
    while (sqlite3_step(plan) == SQLITE_ROW) {
        detail += reinterpret_cast<const char*>(sqlite3_column_text(plan, 3));
    }
    sqlite3_finalize(plan);
    sqlite3_close(db);
    return detail;
}

// One starting state of the player table, what init should then print, and which index the lookup
// should then use.
struct NameIndexCase {
    const char* what;
    const char* table;      // run on an empty file before garden init; empty: garden init makes it
    const char* said;       // what garden init says about the index; empty: nothing
    const char* planIndex;  // the index the lookup then uses
};

// For tables made before garden init, checks that the lookup ends on an index it can use. A plain
// index already on 姓名 is kept, and init prints nothing about it. garden_player_name is added when
// there is no index, or only one with another collation or a WHERE clause. With duplicate names,
// init still exits 0, prints which name repeats, and the lookup still uses garden_player_name.
TEST_F(CliTest, InitGivesATableMadeElsewhereAnIndexForThePlayerLookup) {
    const std::vector<NameIndexCase> cases = {
        {"made by garden init", "", "", "sqlite_autoindex_用户_1"},
        {"no key at all",
         "CREATE TABLE 用户 (姓名 TEXT, 银两 INTEGER, 会员 BOOLEAN, 会员等级 INTEGER, hua TEXT, w7 TEXT)",
         "Added the unique index garden_player_name on 用户 (姓名)", "garden_player_name"},
        {"one name twice",
         "CREATE TABLE 用户 (姓名 TEXT, 银两 INTEGER, 会员 BOOLEAN, 会员等级 INTEGER, hua TEXT, w7 TEXT);"
         "INSERT INTO 用户 (姓名) VALUES ('花匠'), ('双生'), ('双生')",
         "It is not unique: the name '双生' has more than one row", "garden_player_name"},
        {"an index of its own",
         "CREATE TABLE 用户 (姓名 TEXT, 银两 INTEGER, 会员 BOOLEAN, 会员等级 INTEGER, hua TEXT, w7 TEXT);"
         "CREATE INDEX own_lookup ON 用户 (姓名)",
         "", "own_lookup"},
        {"an index that ignores case, which the lookup cannot use",
         "CREATE TABLE 用户 (姓名 TEXT, 银两 INTEGER, 会员 BOOLEAN, 会员等级 INTEGER, hua TEXT, w7 TEXT);"
         "CREATE INDEX any_case ON 用户 (姓名 COLLATE NOCASE)",
         "Added the unique index garden_player_name", "garden_player_name"},
        {"an index on part of the table",
         "CREATE TABLE 用户 (姓名 TEXT, 银两 INTEGER, 会员 BOOLEAN, 会员等级 INTEGER, hua TEXT, w7 TEXT);"
         "CREATE INDEX members ON 用户 (姓名) WHERE 会员 <> 0",
         "Added the unique index garden_player_name", "garden_player_name"},
    };
    for (const auto& c : cases) {
        // Removes the database and its -wal and -shm files, so no case sees the previous case's
        // table or index. filesystem::remove on an absent file just returns false.
        for (const char* suffix : {"", "-wal", "-shm"}) {
            std::filesystem::remove(db + suffix);
        }
        // An empty table text means the case starts from no file at all, and garden init makes the
        // table.
        if (*c.table != '\0') {
            sqlite3* raw = nullptr;
            ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
            // sqlite3_exec runs each statement of the semicolon-separated text. One case string
            // can therefore create the table and then insert rows or add an index.
            ASSERT_EQ(sqlite3_exec(raw, c.table, nullptr, nullptr, nullptr), SQLITE_OK) << c.what;
            sqlite3_close(raw);
        }
        const CommandRun first = garden({"init", "--db", db});
        EXPECT_EQ(first.exitCode, 0) << c.what << ": " << first.err;
        // When a case expects no message, the word "index" must not appear at all, so init stays
        // silent about an index it keeps.
        if (*c.said != '\0') {
            EXPECT_NE(first.out.find(c.said), std::string::npos) << c.what << ": " << first.out;
        } else {
            EXPECT_EQ(first.out.find("index"), std::string::npos) << c.what << ": " << first.out;
        }
        // The plan must search 用户 by equality on 姓名 through the expected index. A full scan or any
        // other index fails the case.
        const std::string plan = lookupPlan(db);
        EXPECT_NE(plan.find(std::string("SEARCH 用户 USING INDEX ") + c.planIndex + " (姓名=?)"),
                  std::string::npos)
            << c.what << ": " << plan;
        // Once there, the index is not added again.
        const CommandRun second = garden({"init", "--db", db});
        // Checked on the second run, when the index from the first is already there.
        EXPECT_EQ(second.out.find("index"), std::string::npos) << c.what << ": " << second.out;
    }
}

// The password arrives on stdin with a trailing newline, as typed. The stored hash matches the
// text without the newline and not with it, so the newline is dropped before hashing.
TEST_F(CliTest, PlayerPasswdSetsAPasswordForAnExistingRowOnly) {
    initWith({{"老玩家", "--silver", "3000"}});
    const CommandRun set = garden({"player", "passwd", "老玩家", "--db", db}, "a long password\n");
    EXPECT_EQ(set.exitCode, 0) << set.err;
    // Sets up hashing in this test process before passwordMatches runs here. garden does its own
    // hashing in its own process.
    accounts::initPasswordHashing();
    // create=false opens the file garden wrote without making anything, and reads the hash it
    // stored for the name.
    const auto hash = store::openAccountStore(db, /*create=*/false)->passwordHash("老玩家");
    ASSERT_TRUE(hash);
    EXPECT_TRUE(accounts::passwordMatches(*hash, "a long password"));
    EXPECT_FALSE(accounts::passwordMatches(*hash, "a long password\n"));

    // A name with no row in 用户 fails with exit code 1, and the message quotes the name.
    const CommandRun missing = garden({"player", "passwd", "nobody", "--db", db}, "a long password\n");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("no player named 'nobody'"), std::string::npos) << missing.err;
    // A five-character password is refused. The check below shows the earlier hash is kept after
    // the refusal.
    const CommandRun tooShort = garden({"player", "passwd", "老玩家", "--db", db}, "short\n");
    EXPECT_EQ(tooShort.exitCode, 1);
    EXPECT_NE(tooShort.err.find("at least 8 characters"), std::string::npos) << tooShort.err;
    EXPECT_TRUE(accounts::passwordMatches(*store::openAccountStore(db, false)->passwordHash("老玩家"),
                                          "a long password"));
}

TEST_F(CliTest, ServeNamesWhatIsWrongWithItsAddress) {
    // Four forms that --listen refuses: a bare port, a host name, port 99999 (above 65535), and a
    // port made of letters. Each must stop serve with usage exit code 2 and a message naming
    // --listen.
    for (const std::string listen : {"8080", "localhost:8080", "127.0.0.1:99999", "127.0.0.1:x"}) {
        const CommandRun run = garden({"serve", "--listen", listen, "--db", db});
        EXPECT_EQ(run.exitCode, 2) << listen;
        EXPECT_NE(run.err.find("--listen"), std::string::npos) << listen << ": " << run.err;
    }
}

TEST_F(CliTest, PlayerShowPrintsOneColumnPerLine) {
    // 花匠 is given silver, membership and level. 新人 takes the defaults, then gets hua and w7
    // values.
    initWith({{"花匠", "--silver", "3000", "--member", "yes", "--level", "2"}, {"新人"}});
    ASSERT_EQ(garden({"player", "set", "新人", "--hua", "3|t|", "--w7", "烈焰|1;", "--db", db}).exitCode, 0);

    // A NULL column prints as "name (null)" without a colon, which tells it apart from text.
    // Booleans print as True or False, and numbers that were not given print as 0.
    EXPECT_EQ(garden({"player", "show", "花匠", "--db", db}).out,
              "姓名: 花匠\n银两: 3000\n会员: True\n会员等级: 2\nhua (null)\nw7 (null)\n");
    EXPECT_EQ(garden({"player", "show", "新人", "--db", db}).out,
              "姓名: 新人\n银两: 0\n会员: False\n会员等级: 0\nhua: 3|t|\nw7: 烈焰|1;\n");
}

// Each command must exit non-zero, name what was wrong on stderr and print nothing on stdout. The
// cases are a duplicate add, show and set of an absent player, and a database file that does not
// exist, where the message points to garden init.
TEST_F(CliTest, PlayerCommandsThatCannotBeDoneFail) {
    initWith({{"花匠"}});
    struct Case {
        std::vector<std::string> arguments;
        std::string said;
    } cases[] = {
        {{"player", "add", "花匠", "--db", db}, "花匠"},
        {{"player", "show", "nobody", "--db", db}, "nobody"},
        {{"player", "set", "nobody", "--hua", "x", "--db", db}, "nobody"},
        {{"player", "show", "花匠", "--db", (folder / "missing.db").string()}, "garden init"},
    };
    for (const auto& c : cases) {
        const CommandRun r = garden(c.arguments);
        EXPECT_NE(r.exitCode, 0) << c.arguments[1] << " " << c.arguments[2];
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(CliTest, PlayerAddAppliesTheNameRulesOfSignUp) {
    initWith({});
    // Stored in normalization form C: the decomposed café is the composed one.
    const CommandRun decomposed = garden({"player", "add", "cafe\xCC\x81", "--db", db});
    ASSERT_EQ(decomposed.exitCode, 0) << decomposed.err;
    // show looks up the composed spelling and finds the row made by the decomposed one.
    const CommandRun shown = garden({"player", "show", "caf\xC3\xA9", "--db", db});
    EXPECT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_NE(shown.out.find("姓名: caf\xC3\xA9\n"), std::string::npos) << shown.out;
    // Adding the composed spelling once more fails, because the name is already taken.
    EXPECT_NE(garden({"player", "add", "caf\xC3\xA9", "--db", db}).exitCode, 0);

    struct Case {
        std::string name;
        std::string said;
    } cases[] = {
        // The refused characters themselves: what the test is about.
        {"evil\xE2\x80\xAEgnp", "invisible"},  // NOLINT(misc-misleading-bidirectional)
        {"zero\xE2\x80\x8Bwidth", "invisible"},
        {"\xEF\xBB\xBFmark", "invisible"},
        {" padded", "blank"},
        {"caf\xE9", "not UTF-8"},
    };
    // Each refused name must give the expected reason and say that nothing was added, and show
    // must then find no such player.
    for (const Case& c : cases) {
        const CommandRun r = garden({"player", "add", c.name, "--db", db});
        EXPECT_NE(r.exitCode, 0) << c.name;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find("Nothing was added"), std::string::npos) << c.name << ": " << r.err;
        EXPECT_NE(garden({"player", "show", c.name, "--db", db}).exitCode, 0) << c.name;
    }
}

TEST_F(CliTest, PlayerAddRefusesANameThatLooksLikeAPlayers) {
    initWith({{"Admin"}});
    // The full-width letters look like Admin's, so the add is refused. An unrelated name is still
    // accepted afterwards.
    const CommandRun alike = garden({"player", "add", "Ａｄｍｉｎ", "--db", db});
    EXPECT_NE(alike.exitCode, 0);
    EXPECT_NE(alike.err.find("looks like that of the player Admin"), std::string::npos) << alike.err;
    EXPECT_NE(alike.err.find("Nothing was added"), std::string::npos) << alike.err;
    EXPECT_NE(garden({"player", "show", "Ａｄｍｉｎ", "--db", db}).exitCode, 0);
    EXPECT_EQ(garden({"player", "add", "小红", "--db", db}).exitCode, 0);
}

// Renaming and removing keep the look-alike keys true: a rename to a look-alike is refused, the new
// name blocks its look-alikes and the old one no longer does, and a removed name frees its own.
TEST_F(CliTest, RenameAndRemoveKeepTheLookAlikeKeys) {
    initWith({{"Admin"}, {"bob"}});
    // The full-width capitals look like Admin, so the rename is refused and bob keeps his name.
    const CommandRun alike = garden({"player", "rename", "bob", "ＡＤＭＩＮ", "--db", db});
    EXPECT_NE(alike.exitCode, 0);
    EXPECT_NE(alike.err.find("looks like that of the player Admin"), std::string::npos) << alike.err;
    EXPECT_NE(alike.err.find("Nothing was renamed"), std::string::npos) << alike.err;

    ASSERT_EQ(garden({"player", "rename", "bob", "Carol", "--db", db}).exitCode, 0);
    // carol differs from the new name Carol only in case, and is refused.
    EXPECT_NE(garden({"player", "add", "carol", "--db", db}).exitCode, 0) << "the new name's key blocks";
    EXPECT_EQ(garden({"player", "add", "BOB", "--db", db}).exitCode, 0) << "the old name's key is gone";

    // remove acts only with --yes. Removing Admin lets ADMIN be added afterwards.
    ASSERT_EQ(garden({"player", "remove", "Admin", "--yes", "--db", db}).exitCode, 0);
    EXPECT_EQ(garden({"player", "add", "ADMIN", "--db", db}).exitCode, 0) << "a removed name frees its key";
}

// page show draws another player's garden for the visitor named by --session. The output begins
// with the gs and setMember calls, holds a go call for the planted entry, and ends with gg.
TEST_F(CliTest, PageShowWritesTheVisitedGarden) {
    initWith({{"花匠", "--level", "1"}, {"空地"}});
    // The entry {3, "12;4;2"} given to gardenText is expected back as parent.go(3,12,4,2), and the
    // "3" as parent.gs(3).
    ASSERT_EQ(garden({"player", "set", "花匠", "--hua", gardenText("3", kTime, {{3, "12;4;2"}}), "--db", db})
                  .exitCode,
              0);

    const CommandRun drawn = garden({"page", "show", "--db", db, "--session", "v", "--query", "toname=花匠"});
    EXPECT_EQ(drawn.exitCode, 0) << drawn.err;
    // rfind with position 0 returning 0 is a starts-with test: the two scripts must open the page.
    EXPECT_EQ(drawn.out.rfind("<script language=JavaScript>{parent.gs(3);}</script>"
                              "<script language=JavaScript>{parent.setMember(1);}</script>",
                              0),
              0u)
        << drawn.out;
    EXPECT_NE(drawn.out.find("<script language=JavaScript>{parent.go(3,12,4,2);}</script>"),
              std::string::npos);
    EXPECT_TRUE(drawn.out.ends_with("<script language=JavaScript>{parent.gg(0);}</script>")) << drawn.out;

    // A player with no garden text gets an alert instead of a page, still with exit code 0.
    const CommandRun missing =
        garden({"page", "show", "--db", db, "--session", "v", "--query", "toname=空地"});
    EXPECT_EQ(missing.exitCode, 0);
    EXPECT_EQ(missing.out, "<script language=JavaScript>{alert('提示：[空地]并没有种花! ');}</script>");

    // Without --session there is no visitor. stdout stays empty, stderr gives the error page
    // address, and the exit code is still 0.
    const CommandRun noVisitor = garden({"page", "show", "--db", db, "--query", "toname=花匠"});
    EXPECT_EQ(noVisitor.exitCode, 0);
    EXPECT_EQ(noVisitor.out, "");
    EXPECT_NE(noVisitor.err.find("../error.asp?id=440"), std::string::npos) << noVisitor.err;
}

// page add prints the merged list on stdout. On stderr it writes the three values it writes back:
// the list before the merge, the name and the whole quantity. "ROSE " is trimmed and lower-cased
// and joins "Rose|1;" as rose. The quantities 2.5 and 3.5 come back as 2 and 4, so 1 + 2 gives
// rose|3;. An empty list makes the first stderr line empty.
TEST_F(CliTest, PageAddPrintsTheMergedListAndTheWrittenBackValues) {
    struct Case {
        std::string list;
        std::string name;
        std::string quantity;
        std::string out;
        std::string err;
    } cases[] = {
        {"烈焰|2;冰雪|1;", "冰雪", "1", "烈焰|2;冰雪|2;\n", "烈焰|2;冰雪|1;\n冰雪\n1\n"},
        {"Rose|1;", "ROSE ", "2.5", "rose|3;\n", "rose|1;\nrose\n2\n"},
        {"", "烈焰", "3.5", "烈焰|4;\n", "\n烈焰\n4\n"},
    };
    for (const auto& c : cases) {
        const CommandRun r = garden({"page", "add", "--list", c.list, "--name", c.name, "--qty", c.quantity});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

TEST_F(CliTest, PageAddThatFailsExitsNonZeroWithTheErrorCode) {
    struct Case {
        std::string list;
        std::string quantity;
        std::string code;
    } cases[] = {
        {"a|1;", "abc", "error 13"},
        {"a|1;;b|2;", "1", "error 9"},
        {"a|1;", "2147483648", "error 6"},
    };
    // The failing merges are a quantity that is no number, a list with an empty entry between two
    // semicolons, and 2147483648, one past the largest 32-bit signed integer. Each must exit
    // non-zero, print nothing on stdout and give its error number on stderr.
    for (const auto& c : cases) {
        const CommandRun r = garden({"page", "add", "--list", c.list, "--name", "b", "--qty", c.quantity});
        EXPECT_NE(r.exitCode, 0) << c.list;
        EXPECT_EQ(r.out, "") << c.list;
        EXPECT_NE(r.err.find(c.code), std::string::npos) << r.err;
    }
}

// Each bad value or unknown option must be named on stderr with a non-zero exit. The cases are a
// yes/no value that is neither, silver given as letters, an option no command has, a --form value
// without '=', a --query with an empty key, and a --now that is no date or names 30 February.
TEST_F(CliTest, ArgumentsThatCannotBeUsedAreNamed) {
    initWith({{"花匠"}});
    struct Case {
        std::vector<std::string> arguments;
        std::string named;
    } cases[] = {
        {{"player", "add", "x", "--member", "maybe", "--db", db}, "--member"},
        {{"player", "add", "x", "--silver", "lots", "--db", db}, "--silver"},
        {{"player", "add", "x", "--bogus", "--db", db}, "--bogus"},
        {{"page", "show", "--db", db, "--form", "novalue"}, "--form"},
        {{"page", "show", "--db", db, "--query", "=x"}, "--query"},
        {{"page", "dud", "--db", db, "--session", "花匠", "--now", "yesterday"}, "--now"},
        {{"page", "dud", "--db", db, "--session", "花匠", "--now", "2026-02-30 10:00:00"}, "--now"},
    };
    for (const auto& c : cases) {
        const CommandRun r = garden(c.arguments);
        EXPECT_NE(r.exitCode, 0) << c.named;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    }
    // No arguments at all, and page with no subcommand, fail too.
    EXPECT_NE(garden({}).exitCode, 0);
    EXPECT_NE(garden({"page"}).exitCode, 0);
    // Nothing was added by the refused commands.
    EXPECT_NE(garden({"player", "show", "x", "--db", db}).exitCode, 0);
}

// A word or an option the parser cannot use: said with the program's name first, the nearest right
// spelling when one is close, and the list of subcommands when a subcommand is unknown.
TEST_F(CliTest, UsageErrorsNameTheNearestRightSpelling) {
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> said;  // each somewhere in the message
    } cases[] = {
        {{"srve"}, {"no subcommand 'srve'; the subcommands are: init, player, ", "did you mean serve?"}},
        {{"player", "shwo"}, {"no subcommand 'shwo' of garden player", "add, show", "did you mean show?"}},
        {{"player", "lst"}, {"no subcommand 'lst' of garden player", "did you mean list?"}},
        {{"frobnicate"}, {"no subcommand 'frobnicate'; the subcommands are: "}},
        {{"serve", "--lisen", "127.0.0.1:0"},
         {"garden: serve has no option --lisen; did you mean --listen?"}},
        {{"serve", "--lisen=127.0.0.1:0"}, {"has no option --lisen; did you mean --listen?"}},
        {{"player", "add", "x", "--sliver", "3"},
         {"garden: player add has no option --sliver; did you mean --silver?"}},
        {{"player", "add", "x", "--lvel", "3"}, {"did you mean --level?"}},
        {{"serve", "--zzzzzzzz"}, {"garden: serve has no option --zzzzzzzz (garden serve --help"}},
        {{}, {"garden: a subcommand is needed, one of: init, player"}},
        {{"player"}, {"garden: player needs a subcommand, one of: add, show"}},
        {{"player", "add", "x", "--member", "maybe"}, {"--member"}},
    };
    // Every usage error must exit 2 and print a single line that starts with "garden: ".
    for (const auto& c : cases) {
        const CommandRun r = garden(c.arguments);
        // The failure label; an empty argument list shows as "(nothing)".
        const std::string line = c.arguments.empty() ? "(nothing)" : c.arguments[0];
        EXPECT_EQ(r.exitCode, 2) << line << ": " << r.err;
        EXPECT_EQ(r.err.rfind("garden: ", 0), 0U) << r.err;
        // The first newline must be the last character, so the message is one line ending in a
        // newline.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        for (const auto& said : c.said) {
            EXPECT_NE(r.err.find(said), std::string::npos) << "wanted: " << said << "\nsaid: " << r.err;
        }
    }
}

// A database garden cannot use says why and what to do: the folder to make, the permission to
// give, the command that makes the player table.
TEST_F(CliTest, DatabasesThatCannotBeUsedSayTheWayOut) {
    // A path two folders deep under the scratch folder, where neither folder exists.
    const std::string nowhere = (folder / "no" / "such" / "players.db").string();
    const std::string nowhereFolder = (folder / "no" / "such").string();
    const std::string other = (folder / "other.db").string();
    {
        // other.db is a SQLite database holding only table t, so it opens but has no 用户 table.
        sqlite3* handle = nullptr;
        ASSERT_EQ(sqlite3_open(other.c_str(), &handle), SQLITE_OK);
        sqlite3_exec(handle, "CREATE TABLE t (x)", nullptr, nullptr, nullptr);
        sqlite3_close(handle);
    }
    struct Case {
        std::vector<std::string> arguments;
        std::string said;
    } cases[] = {
        {{"init", "--db", nowhere},
         "the folder " + nowhereFolder + " does not exist: create it (mkdir -p " + nowhereFolder + ")"},
        {{"player", "add", "a", "--db", nowhere}, "the folder " + nowhereFolder + " does not exist"},
        {{"player", "add", "a", "--db", other},
         "has no player table (用户): make it with: garden init --db " + other},
        {{"player", "show", "a", "--db", other}, "make it with: garden init --db " + other},
        {{"player", "set", "a", "--hua", "x", "--db", other}, "make it with: garden init --db " + other},
    };
    // Each database that cannot be used exits 1, and the message gives the way out. A missing
    // folder gets a mkdir -p line, and a missing table gets garden init with the same --db.
    for (const auto& c : cases) {
        const CommandRun r = garden(c.arguments);
        EXPECT_EQ(r.exitCode, 1) << c.arguments[0] << ": " << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << "wanted: " << c.said << "\nsaid: " << r.err;
    }
    // No command, init included, created the missing folders. The remedy is only told, never
    // carried out.
    EXPECT_FALSE(std::filesystem::exists(folder / "no"));
}

// A file or folder garden may not write is a permission problem, said with its owner; not the
// SQL statement that met it. Root may write anything, so as root garden runs as nobody here.
TEST_F(CliTest, AReadOnlyDatabaseIsSaidToBeAPermissionProblem) {
    initWith({{"花匠"}});
    // Root passes file permission checks, so the read-only cases would not fail. setpriv instead
    // runs garden under another user and group, with no supplementary groups.
    if (::geteuid() == 0) {
        if (std::system("command -v setpriv >/dev/null") != 0) {
            GTEST_SKIP() << "running as root without setpriv to run garden as another user";
        }
        runAs = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
    namespace fs = std::filesystem;
    // The folder is first opened to all users so that the other user can reach players.db. Every
    // permission set below gives others the same rights as the owner, so the cases hold whichever
    // user runs garden.
    fs::permissions(folder, fs::perms::all);
    // In the first case the file is read-only for everyone while the folder is fully open. In the
    // second the file is readable and writable by all, while the folder can be read and entered
    // but not written.
    struct Case {
        const char* what;
        fs::perms file;
        fs::perms dir;
        std::string said;
    } cases[] = {
        {"a read-only file", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
         fs::perms::all, "the database file " + db + " cannot be read and written by "},
        {"a read-only folder",
         fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write |
             fs::perms::others_read | fs::perms::others_write,
         fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
             fs::perms::others_read | fs::perms::others_exec,
         "the folder " + folder.string() + " is not writable by "},
    };
    for (const auto& c : cases) {
        // Both permissions are set just before the run. The folder is opened again right after it,
        // so the next case and the fixture's cleanup can work in it.
        fs::permissions(db, c.file);
        fs::permissions(folder, c.dir);
        const CommandRun r = garden({"player", "add", "新人", "--db", db});
        fs::permissions(folder, fs::perms::all);
        EXPECT_EQ(r.exitCode, 1) << c.what;
        EXPECT_NE(r.err.find("a permission problem: " + c.said), std::string::npos)
            << c.what << ": " << r.err;
        EXPECT_NE(r.err.find("belongs to "), std::string::npos) << c.what << ": " << r.err;
        EXPECT_EQ(r.err.find("PRAGMA"), std::string::npos) << c.what << ": " << r.err;
        EXPECT_EQ(r.err.find("INSERT"), std::string::npos) << c.what << ": " << r.err;
    }
}

// garden serve on a database that another program made says which tables it adds to it; on its own
// or a new database it says nothing of the kind.
TEST_F(CliTest, ServeSaysWhichTablesItAddsToAnotherProgramsDatabase) {
    // A port that is taken: the host makes its tables, then cannot listen and stops.
    const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
    // Binds a loopback socket to port 0, so the kernel picks a free port, and keeps it listening
    // until the test closes it.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(taken, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string listen = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    // other.db holds a foreign table, orders, and already a garden_accounts table. The expected
    // message names orders and lists only the four tables that serve adds, so garden_accounts is
    // not among them.
    const std::string other = (folder / "other.db").string();
    {
        sqlite3* handle = nullptr;
        ASSERT_EQ(sqlite3_open(other.c_str(), &handle), SQLITE_OK);
        sqlite3_exec(handle, "CREATE TABLE orders (x); CREATE TABLE garden_accounts (y)", nullptr, nullptr,
                     nullptr);
        sqlite3_close(handle);
    }
    // db gets all its tables from init, so serve on it has nothing to report.
    ASSERT_EQ(garden({"init", "--db", db}).exitCode, 0);
    struct Case {
        std::string database;
        std::string said;  // empty: no word of added tables
    } cases[] = {
        {other, "the database " + other +
                    " holds tables of another program (orders); added the host's tables 用户, "
                    "garden_sessions, garden_login_attempts, garden_name_keys to it"},
        {other, ""},  // the second time they are there
        {db, ""},
        {(folder / "new.db").string(), ""},
    };
    // Every run must fail on the taken port, and only the first run on other.db may report added
    // tables.
    for (const auto& c : cases) {
        const CommandRun r = garden({"serve", "--db", c.database, "--listen", listen});
        EXPECT_NE(r.exitCode, 0) << c.database << ": the port was taken";
        if (c.said.empty()) {
            EXPECT_EQ(r.out.find("added the host's tables"), std::string::npos) << r.out;
        } else {
            EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out << r.err;
        }
    }
    ::close(taken);
}

// One number read from a SQLite file, e.g. a count.
std::int64_t countIn(const std::string& path, const std::string& sql) {
    // Returns the first column of the first row, or -1 when no row comes back.
    sqlite3* handle = nullptr;
    sqlite3_open(path.c_str(), &handle);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr);
    const std::int64_t n = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
    sqlite3_finalize(statement);
    sqlite3_close(handle);
    return n;
}

// The rows a player has: in 用户, garden_accounts and garden_sessions.
std::string rowsOf(const std::string& path, const std::string& name) {
    // Joins the three counts in table order, one digit each in these tests. For example, "110"
    // means one row in 用户, one in garden_accounts and none in garden_sessions.
    std::string counts;
    for (const char* table : {"用户", "garden_accounts", "garden_sessions"}) {
        counts += std::to_string(
            countIn(path, std::string("SELECT count(*) FROM ") + table + " WHERE 姓名 = '" + name + "'"));
    }
    return counts;
}

// The players' rows, accounts and sessions, listed, removed, renamed and logged out together, on a
// database that `addSessions` gives two sessions of 花匠 and one of 花农 (ids s1, s2, s3) and whose
// rows `expectRows(name, "URS")` checks: the number of rows of the name in 用户, garden_accounts and
// garden_sessions.
void CliTest::playersChangeWithTheirAccountsAndSessions(
    const std::string& connection, const std::function<void()>& addSessions,
    const std::function<void(const std::string&, const std::string&)>& expectRows) {
    // Three players are added. 花匠 and 花农 then get passwords and so account rows, while 园丁 has
    // none, so its expected counts read "100".
    for (auto add : std::vector<std::vector<std::string>>{
             {"花匠", "--silver", "3000", "--member", "yes"}, {"花农"}, {"园丁"}}) {
        add.insert(add.begin(), {"player", "add"});
        add.insert(add.end(), {"--db", connection});
        ASSERT_EQ(garden(add).exitCode, 0);
    }
    for (const char* name : {"花匠", "花农"}) {
        ASSERT_EQ(garden({"player", "passwd", name, "--db", connection}, "longpassword\n").exitCode, 0);
    }
    // Gives 花匠 two sessions and 花农 one, so 花匠 starts at "111" like 花农.
    addSessions();
    const CommandRun all = garden({"player", "list", "--db", connection});
    EXPECT_EQ(all.exitCode, 0) << all.err;
    // In the order of the names' UTF-8 bytes (PostgreSQL's test databases use the C collation).
    EXPECT_EQ(all.out, "园丁\t0\tno\n花农\t0\tno\n花匠\t3000\tyes\n");
    // --like 花 leaves out 园丁, and --limit 1 prints only the first match. stderr gives the --after
    // value to continue from, and that second page holds 花匠.
    const CommandRun page = garden({"player", "list", "--like", "花", "--limit", "1", "--db", connection});
    EXPECT_EQ(page.out, "花农\t0\tno\n");
    EXPECT_NE(page.err.find("--after 花农"), std::string::npos) << page.err;
    EXPECT_EQ(garden({"player", "list", "--like", "花", "--after", "花农", "--db", connection}).out,
              "花匠\t3000\tyes\n");

    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string said;                                       // in the output or the error
        std::vector<std::pair<std::string, std::string>> rows;  // then: name, rows in 用户/accounts/sessions
    } cases[] = {
        {{"logout", "花匠"}, 0, "Ended 2 sessions of 花匠", {{"花匠", "110"}, {"花农", "111"}}},
        {{"logout", "无人"}, 1, "no player named '无人'", {}},
        {{"rename", "花农", "园丁"}, 1, "the name '园丁' is taken", {{"花农", "111"}, {"园丁", "100"}}},
        {{"rename", "花农", "a\u200Bb"}, 1, "Nothing was renamed.", {{"花农", "111"}}},
        {{"rename", "无人", "新人"}, 1, "no player named '无人'", {{"新人", "000"}}},
        {{"rename", "花农", "新人"}, 0, "Renamed player 花农 to 新人", {{"花农", "000"}, {"新人", "111"}}},
        {{"remove", "新人"}, 1, "add --yes to do it. Nothing was removed.", {{"新人", "111"}}},
        {{"remove", "新人", "--yes"}, 0, "Removed player 新人", {{"新人", "000"}, {"花匠", "110"}}},
        {{"remove", "新人", "--yes"}, 1, "no player named '新人'", {}},
    };
    // The cases run in order on the same database, and each sees what the earlier ones left. The
    // rename to 新人 comes before the removes, so the remove without --yes still finds "111", and
    // the last remove finds no player.
    for (const auto& c : cases) {
        // Each case's words become: player, the case's arguments, then --db with the connection.
        std::vector<std::string> arguments = {"player"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        arguments.insert(arguments.end(), {"--db", connection});
        const CommandRun r = garden(arguments);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.arguments[0] << " " << c.arguments[1] << ": " << r.err;
        // Output and error are searched together, since success messages and refusals go to
        // different streams.
        EXPECT_NE((r.out + r.err).find(c.said), std::string::npos)
            << "wanted: " << c.said << "\nsaid: " << r.out << r.err;
        for (const auto& [name, rows] : c.rows) {
            // Tags any failure inside expectRows with the subcommand and its first argument.
            SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
            expectRows(name, rows);
        }
    }
    // A player made by player add is told how it gets a password.
    const CommandRun added = garden({"player", "add", "后来者", "--db", connection});
    EXPECT_NE(added.out.find("cannot log in until one is set: garden player passwd 后来者"),
              std::string::npos)
        << added.out;
}

TEST_F(CliTest, PlayersAreListedRemovedRenamedAndLoggedOutWithTheirAccountsAndSessions) {
    ASSERT_EQ(garden({"init", "--db", db}).exitCode, 0);
    // Opens the SQLite file directly for SQL that garden has no command for, here the session
    // rows.
    auto run = [this](const char* sql) {
        sqlite3* handle = nullptr;
        ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(handle, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
        sqlite3_close(handle);
    };
    playersChangeWithTheirAccountsAndSessions(
        db,
        [&] {
            run("INSERT INTO garden_sessions VALUES ('s1', '花匠', 9999999999), ('s2', '花匠', 9999999999), "
                "('s3', '花农', 9999999999)");
        },
        [&](const std::string& name, const std::string& rows) { EXPECT_EQ(rowsOf(db, name), rows) << name; });
    // The help text of player add tells that a new player has no password.
    EXPECT_NE(garden({"player", "add", "--help"}).out.find("has no password and cannot log in"),
              std::string::npos);
}

TEST_F(CliTest, PlayersAreListedRemovedRenamedAndLoggedOutOnPostgres) {
    GARDEN_NEED_POSTGRES();
    // A fresh database whose connection string serves as --db for every command of the test.
    const PostgresScratchDatabase postgres;
    const std::string& pg = postgres.connectionString();
    ASSERT_EQ(garden({"init", "--db", pg}).exitCode, 0);
    playersChangeWithTheirAccountsAndSessions(
        pg,
        [&] {
            postgres.exec(
                "INSERT INTO garden_sessions VALUES ('s1', '花匠', 9999999999), ('s2', '花匠', 9999999999), "
                "('s3', '花农', 9999999999)");
        },
        [&](const std::string& name, const std::string& rows) {
            // The server refuses a statement whose counts differ, which fails the test.
            std::string counts;
            // Builds (SELECT count(*) FROM 用户 WHERE 姓名 = '花匠')::text || … for the three tables,
            // which is the same three-digit text that rowsOf gives on SQLite.
            for (const char* table : {"用户", "garden_accounts", "garden_sessions"}) {
                counts += std::string(counts.empty() ? "" : " || ") + "(SELECT count(*) FROM " + table +
                          " WHERE 姓名 = '" + name + "')::text";
            }
            SCOPED_TRACE(name + " should have rows " + rows);
            // The DO block compares that text with the expected rows and raises when they differ.
            postgres.exec("DO $$ BEGIN IF (SELECT " + counts + ") <> '" + rows +
                          "' THEN RAISE EXCEPTION 'other rows'; END IF; END $$");
        });
}

TEST_F(CliTest, PageCommandsSayWhenTheDatabaseCannotBeUsed) {
    const std::string missing = (folder / "missing.db").string();
    // 8192 bytes of 'Z' make a file that SQLite cannot open as a database.
    const std::string spoiled = (folder / "spoiled.db").string();
    std::ofstream(spoiled, std::ios::binary) << std::string(8192, 'Z');
    struct Case {
        std::vector<std::string> arguments;
        std::string database;
    } cases[] = {
        {{"page", "dud", "--db", missing, "--session", "x"}, missing},
        {{"page", "dud", "--db", spoiled, "--session", "x", "--form", "actid=8"}, spoiled},
        {{"page", "show", "--db", missing, "--session", "x", "--query", "toname=y"}, missing},
        {{"page", "dud", "--db", missing, "--session", "x", "--trace"}, missing},
    };
    for (const auto& c : cases) {
        const CommandRun r = garden(c.arguments);
        const std::string what = c.arguments[1] + " on " + c.database;
        EXPECT_NE(r.exitCode, 0) << what;
        EXPECT_NE(r.err.find("could not use the database " + c.database), std::string::npos) << what << "\n"
                                                                                             << r.err;
        EXPECT_NE(r.err.find("garden init --db"), std::string::npos) << what << "\n" << r.err;
        EXPECT_NE(r.err.find("error "), std::string::npos) << what << "\n" << r.err;
    }
    // Failing on a missing database did not create it.
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(CliTest, NumbersBeyondWhatAnOptionAllowsAreRefused) {
    initWith({});
    struct Case {
        std::vector<std::string> arguments;
        std::string named;
    } cases[] = {
        {{"player", "add", "x", "--silver", "99999999999999999999"}, "--silver"},
        {{"player", "add", "x", "--silver", "-99999999999999999999"}, "--silver"},
        {{"player", "add", "x", "--level", "99999999999999999999"}, "--level"},
        {{"serve", "--idle-timeout", "1e300"}, "--idle-timeout"},
        {{"serve", "--idle-timeout", "inf"}, "--idle-timeout"},
        {{"serve", "--idle-timeout", "nan"}, "--idle-timeout"},
        {{"serve", "--idle-timeout", "0.0001"}, "--idle-timeout"},
        {{"serve", "--idle-timeout", "86401"}, "--idle-timeout"},
        {{"serve", "--request-timeout", "1e300"}, "--request-timeout"},
        {{"serve", "--starting-silver", "99999999999999999999"}, "--starting-silver"},
        {{"serve", "--max-body", "99999999999999999999"}, "--max-body"},
        {{"serve", "--max-body", "-1"}, "--max-body"},
        {{"serve", "--io-threads", "4294967296"}, "--io-threads"},
        {{"serve", "--db-threads", "100000"}, "--db-threads"},
        {{"serve", "--max-connections", "1000001"}, "--max-connections"},
        {{"serve", "--max-connections", "-1"}, "--max-connections"},
        {{"serve", "--max-body-memory", "99999999999999999999"}, "--max-body-memory"},
        {{"serve", "--hash-threads", "257"}, "--hash-threads"},
        {{"serve", "--hash-queue", "0"}, "--hash-queue"},
        {{"serve", "--hash-queue", "10001"}, "--hash-queue"},
    };
    // `c` is a copy, so the arguments added here leave the case table unchanged.
    for (auto c : cases) {
        c.arguments.insert(c.arguments.end(), {"--db", db});
        // If the number were accepted, serve would stop on the address with a --listen error, not
        // start a server. The "out of range" check would then fail the case.
        if (c.arguments[0] == "serve") {
            // Should the number pass, the address stops the server before it listens.
            c.arguments.insert(c.arguments.end(), {"--listen", "not-an-address"});
        }
        const CommandRun r = garden(c.arguments);
        EXPECT_EQ(r.exitCode, 2) << c.named << " " << c.arguments[c.arguments.size() - 3];
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("out of range"), std::string::npos) << r.err;
    }
    // None of the refused adds left a row for x.
    const CommandRun show = garden({"player", "show", "x", "--db", db});
    EXPECT_NE(show.exitCode, 0);
    EXPECT_NE(show.err.find("no player named 'x'"), std::string::npos) << show.err;

    // The largest number that fits is stored as it is.
    ASSERT_EQ(garden({"player", "add", "rich", "--silver", "9223372036854775807", "--db", db}).exitCode, 0);
    // 9223372036854775807 is the largest signed 64-bit integer, and it must show back unchanged.
    EXPECT_NE(garden({"player", "show", "rich", "--db", db}).out.find("银两: 9223372036854775807\n"),
              std::string::npos);
}

// garden init makes the player table and the host's tables on PostgreSQL, and a second init keeps
// the rows; the other subcommands work there as on SQLite.
TEST_F(CliTest, InitAndPlayerCommandsWorkOnPostgres) {
    GARDEN_NEED_POSTGRES();
    const PostgresScratchDatabase postgres;
    const std::string& pg = postgres.connectionString();
    const CommandRun init = garden({"init", "--db", pg});
    ASSERT_EQ(init.exitCode, 0) << init.err;
    // Casting a name to regclass raises for a missing table, and a failing postgres.exec fails the
    // test.
    for (const char* table : {"用户", "garden_accounts", "garden_sessions"}) {
        postgres.exec(std::string("SELECT '") + table + "'::regclass");  // fails the test when missing
    }
    ASSERT_EQ(garden({"player", "add", "花匠", "--silver", "10000", "--member", "yes", "--db", pg}).exitCode,
              0);
    // The smallest signed 64-bit integer must also be stored and shown unchanged on PostgreSQL.
    ASSERT_EQ(garden({"player", "add", "穷人", "--silver", "-9223372036854775808", "--db", pg}).exitCode, 0);
    // A second init must keep both players; the shows below check that.
    ASSERT_EQ(garden({"init", "--db", pg}).exitCode, 0);
    // --w7-null stores NULL in w7. The hua text "1|x|" is the one that the page request below
    // reclaims.
    ASSERT_EQ(garden({"player", "set", "花匠", "--hua", "1|x|", "--w7-null", "--db", pg}).exitCode, 0);
    ASSERT_EQ(garden({"player", "passwd", "花匠", "--db", pg}, "a long password\n").exitCode, 0);
    const CommandRun show = garden({"player", "show", "花匠", "--db", pg});
    EXPECT_EQ(show.exitCode, 0) << show.err;
    EXPECT_NE(show.out.find("银两: 10000\n会员: True\n"), std::string::npos) << show.out;
    EXPECT_NE(garden({"player", "show", "穷人", "--db", pg}).out.find("银两: -9223372036854775808\n"),
              std::string::npos);
    EXPECT_NE(show.out.find("hua: 1|x|\n"), std::string::npos) << show.out;
    // Here --session carries the player's name. The 10000 silver, less the reclaim's 1000, gives
    // the 9000 checked after the page.
    const CommandRun page = garden({"page", "dud", "--session", "花匠", "--form", "actid=8", "--db", pg});
    EXPECT_EQ(page.exitCode, 0) << page.err;
    // A garden text that cannot be read is reclaimed anew, with one seed, for 1000 silver.
    EXPECT_NE(page.out.find("{parent.gs(1);}"), std::string::npos) << page.out;
    // Confirms the page request wrote the lower silver back to PostgreSQL.
    EXPECT_NE(garden({"player", "show", "花匠", "--db", pg}).out.find("银两: 9000\n"), std::string::npos);
}

// A password in --db never reaches what the command line prints, on any engine's form: the
// banner of garden serve, the messages of player and page commands, init's line.
TEST_F(CliTest, APasswordInTheConnectionStringIsNeverPrinted) {
    // Each command's stdout and stderr together must never contain the password. Commands that
    // name the database must show it masked, as "PWD=…" or "password=…".
    constexpr std::string_view kPassword = "s3cret-word";
    ASSERT_EQ(garden({"init", "--db", db}).exitCode, 0);
    std::vector<std::pair<std::string, std::string>> connectionStrings = {
        {"Driver=SQLite3;Database=" + db + ";PWD=s3cret-word", "PWD=…"}};
    // PostgreSQL is added only when a test server is set up. If one is required but absent, the
    // test fails instead of testing SQLite alone.
    std::optional<PostgresScratchDatabase> postgres;
    if (testPostgresServer()) {
        postgres.emplace();
        connectionStrings.emplace_back(postgres->connectionString() + "&password=s3cret-word", "password=…");
    } else if (postgresRequired()) {
        FAIL() << missingPostgresMessage();
    }
    for (const auto& [conn, masked] : connectionStrings) {
        SCOPED_TRACE(conn);
        // Each command, and whether what it prints names the database.
        const std::vector<std::pair<std::vector<std::string>, bool>> commands = {
            {{"init", "--db", conn}, true},
            {{"player", "show", "nobody", "--db", conn}, true},
            {{"player", "set", "nobody", "--hua", "x", "--db", conn}, true},
            {{"page", "dud", "--session", "nobody", "--db", conn}, false},
            {{"page", "show", "--session", "nobody", "--query", "toname=nobody", "--db", conn}, false},
        };
        for (const auto& [command, namesTheDatabase] : commands) {
            const CommandRun run = garden(command);
            const std::string printed = run.out + run.err;
            EXPECT_EQ(printed.find(kPassword), std::string::npos)
                << command[0] << " " << command[1] << printed;
            if (namesTheDatabase) {
                EXPECT_NE(printed.find(masked), std::string::npos)
                    << command[0] << " " << command[1] << printed;
            }
        }
        // Only the PostgreSQL string starts a host here. The run's status is ignored, since the
        // host is stopped by the timeout.
        if (conn.starts_with("postgresql")) {
            // The host's banner, then SIGINT after two seconds.
            const auto out = folder / "serve.out";
            // 2>&1 puts stderr in the same file, so the banner check covers both streams.
            const std::string command = "timeout -s INT 2 " + shellQuoted(GARDEN_CLI_PATH) +
                                        " serve --listen 127.0.0.1:0 --db " + shellQuoted(conn) + " >" +
                                        shellQuoted(out.string()) + " 2>&1";
            (void)std::system(command.c_str());
            const std::string banner = contents(out);
            EXPECT_NE(banner.find("Garden is open at"), std::string::npos) << banner;
            EXPECT_EQ(banner.find(kPassword), std::string::npos) << banner;
            EXPECT_NE(banner.find(masked), std::string::npos) << banner;
        }
    }
}

// garden copy moves the player rows and the accounts from SQLite to PostgreSQL and back, each
// value of its kind, and replaces rows that exist only when told.
TEST_F(CliTest, CopyMovesPlayersAndAccountsBetweenEnginesAndOverwritesOnlyWhenTold) {
    GARDEN_NEED_POSTGRES();
    initWith(
        {{"甲", "--silver", "9007199254740993", "--member", "yes", "--level", "2"}, {"乙", "--silver", "0"}});
    ASSERT_EQ(garden({"player", "set", "甲", "--hua", "it's 1|x|", "--w7", "o'b|1;", "--db", db}).exitCode,
              0);
    ASSERT_EQ(garden({"player", "passwd", "甲", "--db", db}, "a long password\n").exitCode, 0);
    const PostgresScratchDatabase postgres;
    const std::string back = (folder / "back.db").string();

    // Compares every column of both players between the source and a target, plus the password
    // hashes. 甲's hash must be copied unchanged, and 乙 must have no account.
    auto expectSameRows = [&](const std::string& target) {
        auto source = store::openPlayerAdmin(db, false);
        auto copied = store::openPlayerAdmin(target, false);
        for (const char* name : {"甲", "乙"}) {
            const auto a = source->readPlayer(name);
            const auto b = copied->readPlayer(name);
            ASSERT_TRUE(a && b) << name;
            EXPECT_EQ(b->silver, a->silver) << name;
            EXPECT_EQ(b->member, a->member) << name;
            EXPECT_EQ(b->level, a->level) << name;
            EXPECT_EQ(b->garden, a->garden) << name;
            EXPECT_EQ(b->items, a->items) << name;
        }
        EXPECT_EQ(copied->readPlayer("甲")->silver, Value::integer(9007199254740993));
        // 乙's items must stay NULL, not become empty text.
        EXPECT_EQ(copied->readPlayer("乙")->items, Value::null());
        EXPECT_EQ(store::openAccountStore(target, false)->passwordHash("甲"),
                  store::openAccountStore(db, false)->passwordHash("甲"));
        EXPECT_EQ(store::openAccountStore(target, false)->passwordHash("乙"), std::nullopt);
    };

    // copy prints its totals on stdout and its progress on stderr.
    const CommandRun there = garden({"copy", "--from", db, "--to", postgres.connectionString()});
    ASSERT_EQ(there.exitCode, 0) << there.err;
    EXPECT_NE(there.out.find("Copied 2 players and 1 accounts"), std::string::npos) << there.out;
    EXPECT_NE(there.err.find("players 2 of 2"), std::string::npos) << there.err;
    expectSameRows(postgres.connectionString());

    // A row of the target that differs stays unless --overwrite is given.
    ASSERT_TRUE(
        store::openPlayerAdmin(postgres.connectionString(), false)->setGarden("甲", Value::text("changed")));
    // A target row that differs makes copy refuse the whole copy with exit 1. The message counts
    // the players already there, and the changed garden stays.
    const CommandRun refused = garden({"copy", "--from", db, "--to", postgres.connectionString()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("nothing was copied: 2 of the 2 players exist"), std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("--overwrite"), std::string::npos) << refused.err;
    EXPECT_EQ(store::openPlayerAdmin(postgres.connectionString(), false)->readPlayer("甲")->garden,
              Value::text("changed"));
    const CommandRun overwritten =
        garden({"copy", "--from", db, "--to", postgres.connectionString(), "--overwrite"});
    ASSERT_EQ(overwritten.exitCode, 0) << overwritten.err;
    expectSameRows(postgres.connectionString());

    // Copies back from PostgreSQL into a new SQLite file, which must match the original.
    const CommandRun home = garden({"copy", "--from", postgres.connectionString(), "--to", back});
    ASSERT_EQ(home.exitCode, 0) << home.err;
    expectSameRows(back);
    // Copying a database onto itself is a usage error, exit 2.
    EXPECT_EQ(garden({"copy", "--from", db, "--to", db}).exitCode, 2);
}

// garden serve --config FILE: every option from the file, the command line over it, and a key that is
// no option refused by name. An address that cannot be used stops the server before it listens, and
// its message shows which address won.
TEST_F(CliTest, ServeReadsItsOptionsFromAConfigurationFile) {
    initWith({});
    struct Case {
        const char* what;
        std::string file;
        std::vector<std::string> arguments;
        std::vector<std::string> said;
        std::string notSaid;
    } cases[] = {
        {"the file's address is used", "listen = \"file-address\"\n", {}, {"got 'file-address'"}, ""},
        {"the command line wins",
         "listen = \"file-address\"\n",
         {"--listen", "cli-address"},
         {"got 'cli-address'"},
         "file-address"},
        {"a number the file gets wrong",
         "starting-silver = 99999999999999999999\nlisten = \"x\"\n",
         {},
         {"--starting-silver", "out of range"},
         ""},
        {"the command line corrects it",
         "starting-silver = 99999999999999999999\nlisten = \"x\"\n",
         {"--starting-silver", "5"},
         {"got 'x'"},
         "out of range"},
        {"a key that is no option", "lisen = \"127.0.0.1:8080\"\n", {}, {"'lisen'", "no option"}, ""},
        {"comments, flags and a section-less TOML file",
         "# a comment\nquiet = true\nhttps = true\nlisten = \"y\"\n",
         {},
         {"got 'y'"},
         ""},
    };
    // Every case must exit 2, either because an option is refused or because the address
    // ("file-address", "cli-address", "x", "y") cannot be used. The quoted address shows whether
    // the file or the command line won.
    for (const auto& c : cases) {
        const auto file = folder / "garden.conf";
        // The ofstream truncates the file, so no case sees an earlier case's keys.
        std::ofstream(file) << c.file;
        std::vector<std::string> arguments = {"serve", "--config", file.string(), "--db", db};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const CommandRun r = garden(arguments);
        EXPECT_EQ(r.exitCode, 2) << c.what << ": " << r.err;
        for (const auto& s : c.said) {
            EXPECT_NE(r.err.find(s), std::string::npos) << c.what << ": " << r.err;
        }
        if (!c.notSaid.empty()) {
            EXPECT_EQ(r.err.find(c.notSaid), std::string::npos) << c.what << ": " << r.err;
        }
    }
    // A configuration file that does not exist is a usage error naming the file.
    const CommandRun missing = garden({"serve", "--config", (folder / "nowhere.conf").string(), "--db", db});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("nowhere.conf"), std::string::npos) << missing.err;
}

TEST_F(CliTest, ServeTakesItsConnectionStringFromAFileApartFromTheCommandLine) {
    initWith({});
    const auto secret = folder / "db-connection";
    // The string is written with a trailing \r\n, and the database must still open before the
    // address stops serve.
    std::ofstream(secret) << db << "\r\n";
    // The file's string opens the database; the address then stops the server before it listens.
    const CommandRun r = garden({"serve", "--db-file", secret.string(), "--listen", "x"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("got 'x'"), std::string::npos) << r.err;
    // --db-file together with --db is refused; the message says one excludes the other.
    EXPECT_NE(garden({"serve", "--db-file", secret.string(), "--db", db}).err.find("excludes"),
              std::string::npos);
    { std::ofstream empty(folder / "empty"); }
    // An empty file gives "no connection string".
    EXPECT_NE(garden({"serve", "--db-file", (folder / "empty").string()}).err.find("no connection string"),
              std::string::npos);
}

TEST_F(CliTest, VersionNamesTheProgramAndItsVersion) {
    const CommandRun r = garden({"--version"});
    EXPECT_EQ(r.exitCode, 0);
    // Starts-with test: the version line must begin with the program's name.
    EXPECT_EQ(r.out.rfind("garden ", 0), 0u) << r.out;
}

// The silver of every player, by name.
std::map<std::string, std::string> silverByName(const std::string& path) {
    // Reads 银两 through sqlite3_column_text, so integer silver comes back as decimal text such as
    // "3000". A map lets two databases be compared name by name, whatever their row order.
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT 姓名, 银两 FROM 用户", -1, &select, nullptr);
    std::map<std::string, std::string> silver;
    while (sqlite3_step(select) == SQLITE_ROW) {
        silver[reinterpret_cast<const char*>(sqlite3_column_text(select, 0))] =
            reinterpret_cast<const char*>(sqlite3_column_text(select, 1));
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    return silver;
}

TEST_F(CliTest, BackupCopiesTheDatabaseAndRestoreReplacesIt) {
    initWith({{"花匠", "--silver", "3000"}, {"新人", "--silver", "7"}});
    const std::string copy = (folder / "copy.db").string();
    const CommandRun backup = garden({"backup", "--db", db, "--to", copy});
    ASSERT_EQ(backup.exitCode, 0) << backup.err;
    // backup must report the number of players on stdout and its progress, up to 100 %, on stderr.
    EXPECT_NE(backup.out.find("2 players"), std::string::npos) << backup.out;
    EXPECT_NE(backup.err.find("100 %"), std::string::npos) << backup.err;
    EXPECT_EQ(silverByName(copy), silverByName(db));
    // After a successful backup, no file named copy.db.partial is left next to the copy.
    EXPECT_FALSE(std::filesystem::exists(copy + ".partial"));

    // A backup never overwrites a file.
    const CommandRun again = garden({"backup", "--db", db, "--to", copy});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("exists already"), std::string::npos) << again.err;

    // The database moves on; restoring puts the backup's silver back, and only with --overwrite.
    ASSERT_EQ(garden({"player", "add", "后来者", "--db", db}).exitCode, 0);
    // Without --overwrite, restore exits 1, and the database keeps all three players.
    const CommandRun refused = garden({"restore", "--from", copy, "--db", db});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("--overwrite"), std::string::npos) << refused.err;
    EXPECT_EQ(silverByName(db).size(), 3u);
    // With --overwrite, the database's silver must equal the backup's, so 后来者 is gone.
    const CommandRun restored = garden({"restore", "--from", copy, "--db", db, "--overwrite"});
    ASSERT_EQ(restored.exitCode, 0) << restored.err;
    EXPECT_EQ(silverByName(db), silverByName(copy));

    // A file that is no database is not restored.
    const auto junk = folder / "junk.db";
    // A file of 8192 bytes of 'x' is refused as a source, and the database still holds the
    // backup's rows.
    std::ofstream(junk) << std::string(8192, 'x');
    EXPECT_NE(garden({"restore", "--from", junk.string(), "--db", db, "--overwrite"}).exitCode, 0);
    EXPECT_EQ(silverByName(db), silverByName(copy));
}

// The status of GET target from a host on 127.0.0.1:port, or -1.
int getStatus(int port, const std::string& target) {
    // Connects to the loopback port and sends a GET with Connection: close. It reads at most 63
    // bytes; MSG_WAITALL waits for that many or for the close, whichever comes first. It returns
    // -1 when the connection fails or the reply does not start with a status line.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    [[maybe_unused]] const auto sent = ::send(fd, request.data(), request.size(), 0);
    // One byte of the buffer is never read into, so the reply stays zero-terminated.
    char reply[64] = {};
    const auto got = ::recv(fd, reply, sizeof reply - 1, MSG_WAITALL);
    ::close(fd);
    const std::string head(reply, got > 0 ? static_cast<std::size_t>(got) : 0);
    // The status is the three characters after the nine-character "HTTP/1.1 ", so "HTTP/1.1 200
    // OK" gives 200.
    return head.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(head.substr(9, 3)) : -1;
}

TEST_F(CliTest, RestoreRefusesADatabaseThatAHostHasOpen) {
    initWith({{"花匠", "--silver", "3000"}});
    const std::string copy = (folder / "copy.db").string();
    ASSERT_EQ(garden({"backup", "--db", db, "--to", copy}).exitCode, 0);

    const auto log = folder / "serve.log";
    // The host runs in a forked child, so garden restore can run as a separate process against the
    // file while the host holds it open.
    const pid_t host = ::fork();
    if (host == 0) {
        // The child's stdout goes to serve.log, where the parent looks for the address. execl
        // returns only when it fails, and then _exit(127) ends the child without running the
        // parent's test code.
        std::freopen(log.c_str(), "w", stdout);
        ::execl(GARDEN_CLI_PATH, GARDEN_CLI_PATH, "serve", "--db", db.c_str(), "--listen", "127.0.0.1:0",
                "--quiet", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The host prints its address once it listens, its database open.
    for (int i = 0; i < 500 && contents(log).find("http://") == std::string::npos; ++i) {
        ::usleep(20000);
    }
    // The log was polled up to 500 times, 20 ms apart, about ten seconds in all.
    ASSERT_NE(contents(log).find("http://"), std::string::npos) << "the host did not start";
    // One request, so that the host's pool holds a connection to the database.
    const std::string shown = contents(log);
    const auto colon = shown.find(':', shown.find("http://127.0.0.1") + 7);
    EXPECT_EQ(getStatus(std::stoi(shown.substr(colon + 1)), "/healthz"), 200);
    // The host is stopped and reaped before any check runs, so a failed check does not leave it
    // running.
    const CommandRun refused = garden({"restore", "--from", copy, "--db", db, "--overwrite"});
    ::kill(host, SIGTERM);
    // waitpid reaps the child, so no process is left behind when the test ends.
    int status = 0;
    ::waitpid(host, &status, 0);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("in use by another process"), std::string::npos) << refused.err;

    // Stopped, it can be restored.
    EXPECT_EQ(garden({"restore", "--from", copy, "--db", db, "--overwrite"}).exitCode, 0);
}

// A site's player table reached through ODBC (the SQLite and PostgreSQL drivers here) is a source
// of players for garden copy: its rows arrive as they are, and it has no accounts to copy.
TEST_F(CliTest, CopyReadsThePlayersOfAnOdbcSource) {
    initWith(
        {{"甲", "--silver", "9007199254740993", "--member", "yes", "--level", "2"}, {"乙", "--silver", "0"}});
    ASSERT_EQ(garden({"player", "set", "甲", "--hua", "it's 1|x|", "--w7", "o'b|1;", "--db", db}).exitCode,
              0);
    auto expectSameRows = [&](const std::string& target) {
        auto source = store::openPlayerAdmin(db, false);
        auto copied = store::openPlayerAdmin(target, false);
        for (const char* name : {"甲", "乙"}) {
            const auto a = source->readPlayer(name);
            const auto b = copied->readPlayer(name);
            ASSERT_TRUE(a && b) << name;
            EXPECT_EQ(b->silver, a->silver) << name;
            // Membership is compared by its yes/no form, not as a Value as in the engine-to-engine
            // copy test.
            EXPECT_EQ(b->member.toYesNo(), a->member.toYesNo()) << name;
            EXPECT_EQ(b->level, a->level) << name;
            EXPECT_EQ(b->garden, a->garden) << name;
            EXPECT_EQ(b->items, a->items) << name;
        }
    };
    // An ODBC connection string to the same SQLite file, used only as a copy source. No accounts
    // are copied from it.
    const std::string odbcSqlite = "Driver=SQLite3;Database=" + db;
    const std::string fromSqlite = (folder / "from-odbc-sqlite.db").string();
    const CommandRun viaSqlite = garden({"copy", "--from", odbcSqlite, "--to", fromSqlite});
    ASSERT_EQ(viaSqlite.exitCode, 0) << viaSqlite.err;
    EXPECT_NE(viaSqlite.out.find("Copied 2 players and 0 accounts"), std::string::npos) << viaSqlite.out;
    expectSameRows(fromSqlite);

    // The SQLite half above has already run by the time PostgreSQL is required.
    GARDEN_NEED_POSTGRES();
    const PostgresScratchDatabase postgres;
    // The players first reach PostgreSQL by a plain copy, then are read back through its ODBC
    // form.
    ASSERT_EQ(garden({"copy", "--from", db, "--to", postgres.connectionString()}).exitCode, 0);
    const std::string fromPostgres = (folder / "from-odbc-postgres.db").string();
    const CommandRun viaPostgres =
        garden({"copy", "--from", odbcPostgresString(postgres.connectionString()), "--to", fromPostgres});
    ASSERT_EQ(viaPostgres.exitCode, 0) << viaPostgres.err;
    EXPECT_NE(viaPostgres.out.find("Copied 2 players and 0 accounts"), std::string::npos) << viaPostgres.out;
    expectSameRows(fromPostgres);
}

}  // namespace
}  // namespace garden::testing
