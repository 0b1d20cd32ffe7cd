// What a commit on SQLite survives: every connection that may write syncs as the process's
// durability says, and `garden serve --durability` sets it.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <memory>
#include <string>

#include "store/engines.h"
#include "store/sqlite/sqlite_database.h"
#include "store/sqlite/sqlite_durability.h"
#include "tests/support/test_host.h"

namespace garden::testing {
namespace {

// SQLite's numbers for PRAGMA synchronous.
constexpr std::int64_t kNormal = 1;
constexpr std::int64_t kFull = 2;

// Puts the process's durability back as it was when the test ends.
class DurabilityKept {
  public:
    // The durability is saved when the guard is built and set back in its destructor, so a failed
    // expectation still leaves the process as it found it; copying is deleted so it is restored
    // only once.
    DurabilityKept() : saved_(store::sqliteDurability()) {}
    ~DurabilityKept() { store::setSqliteDurability(saved_); }
    DurabilityKept(const DurabilityKept&) = delete;
    DurabilityKept& operator=(const DurabilityKept&) = delete;

  private:
    store::Durability saved_;
};

// PRAGMA synchronous as a connection of the component sees it on its own handle.
std::int64_t componentSynchronous(const std::string& connectionString) {
    auto connection = store::GardenStoreEngines().connect(connectionString);
    const auto row = connection->selectFirstRow("PRAGMA synchronous", 0, 1);
    EXPECT_TRUE(row.has_value());
    return row ? row->columns.at(0).second.exactWhole64().value_or(-1) : -1;
}

std::int64_t databaseSynchronous(const std::string& path) {
    store::SqliteDatabase db(path, /*create=*/false);
    store::SqliteStatement pragma(db, "PRAGMA synchronous");
    EXPECT_TRUE(pragma.step());
    return pragma.column(0).exactWhole64().value_or(-1);
}

TEST(SqliteDurabilityTest, EveryConnectionSyncsAsTheProcessSays) {
    const DurabilityKept kept;
    TestDatabase db;
    struct Case {
        store::Durability durability;
        std::int64_t synchronous;
    };
    // Ending on Full after Relaxed checks that a later change back still reaches new connections,
    // not only the first setting.
    for (const Case& c : {Case{store::Durability::Full, kFull}, Case{store::Durability::Relaxed, kNormal},
                          Case{store::Durability::Full, kFull}}) {
        store::setSqliteDurability(c.durability);
        EXPECT_EQ(componentSynchronous(db.connectionString()), c.synchronous);
        EXPECT_EQ(databaseSynchronous(db.path()), c.synchronous);
    }
}

TEST(SqliteDurabilityTest, FullIsTheDefault) {
    EXPECT_EQ(web::ServeOptions().durability, store::Durability::Full);
    EXPECT_EQ(store::sqliteDurability(), store::Durability::Full);
}

// Each host is built after its option is set; the guard restores whatever the host set for the
// process.
TEST(SqliteDurabilityTest, TheHostTakesItsOption) {
    const DurabilityKept kept;
    for (const store::Durability durability : {store::Durability::Relaxed, store::Durability::Full}) {
        web::ServeOptions options;
        options.durability = durability;
        TestHost host(options);
        EXPECT_EQ(componentSynchronous(host.database().connectionString()),
                  durability == store::Durability::Full ? kFull : kNormal);
    }
}

struct CommandRun {
    int exitCode = -1;
    std::string output;
};

// The command's stderr is merged into the output; exitCode stays -1 if the pipe cannot be opened
// or the command does not exit normally.
CommandRun runGarden(const std::string& arguments) {
    CommandRun run;
    std::FILE* pipe = ::popen((std::string(GARDEN_CLI_PATH) + " " + arguments + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        run.output.append(buffer, got);
    }
    const int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(SqliteDurabilityTest, TheCommandLineNamesBothSettingsAndRefusesOthers) {
    const CommandRun help = runGarden("serve --help");
    EXPECT_EQ(help.exitCode, 0) << help.output;
    EXPECT_NE(help.output.find("--durability"), std::string::npos) << help.output;
    EXPECT_NE(help.output.find("relaxed"), std::string::npos) << help.output;

    // An unknown value must end the command with a non-zero code and a message naming both the
    // refused value and full.
    const CommandRun refused = runGarden("serve --durability sometimes --listen 127.0.0.1:0");
    EXPECT_NE(refused.exitCode, 0) << refused.output;
    EXPECT_NE(refused.output.find("sometimes"), std::string::npos) << refused.output;
    EXPECT_NE(refused.output.find("full"), std::string::npos) << refused.output;
}

}  // namespace
}  // namespace garden::testing
