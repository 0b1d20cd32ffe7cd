// The SQLite file's one writer: jobs in one transaction, each under its own savepoint, one commit
// per batch, answers only after the commit.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "store/engines.h"
#include "store/sqlite/sqlite_database.h"
#include "store/sqlite/sqlite_writer.h"
#include "tests/support/power_cut_vfs.h"
#include "tests/support/test_database.h"

namespace garden::testing {
namespace {

// A job that runs a function and tells how it was settled.
class RecordedJob final : public store::WriteJob {
  public:
    // The work is moved in and run on the writer's session each time run is called.
    explicit RecordedJob(std::function<void(store::WriteSession&)> work) : work_(std::move(work)) {}
    void run(store::WriteSession& session) override { work_(session); }
    // A null failure means the job's work was kept. Setting the promise a second time throws
    // std::future_error, so each job can be settled only once.
    void settle(const Failure* failure) noexcept override {
        settled_.set_value(failure != nullptr ? std::optional<Failure>(*failure) : std::nullopt);
    }
    // Waits for the settlement: nothing when the job's work was kept, else the failure.
    std::future<std::optional<Failure>> settled() { return settled_.get_future(); }

  private:
    std::function<void(store::WriteSession&)> work_;
    // Fulfilled by settle. Its future can be taken only once, through settled().
    std::promise<std::optional<Failure>> settled_;
};

// The key is pasted into the SQL literal as it is, so every key passed here holds no quote. The
// statement runs on the session's own connection, inside the job's savepoint.
void insertRow(store::WriteSession& session, const std::string& key) {
    session.connection().execute("INSERT INTO writer_rows (k) VALUES ('" + key + "')");
}

// Reads through a separate connection opened on the file, so it sees only what has been committed.
// It returns the first column of the first row as a 64-bit whole number, or -1 when it is not one.
std::int64_t countOf(const std::string& path, const std::string& sql) {
    store::SqliteDatabase db(path, /*create=*/false);
    store::SqliteStatement count(db, sql);
    EXPECT_TRUE(count.step());
    return count.column(0).exactWhole64().value_or(-1);
}

// The key is the primary key of writer_rows, so count(*) is 0 or 1, and exactly 1 counts as
// present.
bool hasRow(const std::string& path, const std::string& key) {
    return countOf(path, "SELECT count(*) FROM writer_rows WHERE k = '" + key + "'") == 1;
}

TEST(SqliteWriterTest, AFailingJobRollsBackItsSavepointAloneAndTheOthersAreKept) {
    TestDatabase db;
    db.exec("CREATE TABLE writer_rows (k TEXT PRIMARY KEY)");
    // Creates the account tables in the same file, so the account writes case has garden_sessions
    // and garden_login_attempts to write to.
    store::openAccountStore(db.connectionString(), /*create=*/false)->createTables();
    std::vector<std::size_t> batches;
    // Held in an optional so the test can destroy the writer at a point of its choosing with
    // reset().
    std::optional<store::SqliteWriter> writer;
    // The callback records each batch's size. With the nine jobs handed over in one submitAll, the
    // test expects exactly one batch of 9.
    writer.emplace(db.path(), store::SqliteWriter::Options{64, [&](std::size_t n) { batches.push_back(n); }});

    struct Case {
        std::string key;
        std::function<void(store::WriteSession&)> work;
        bool kept;  // what the job settles with and whether its row is in the file afterwards
        // Whether the key's row is in the file after the batch. A job can be kept while its row is
        // not, when its own work rolled the row back or left it uncommitted.
        bool rowKept;
    };
    // The component's own transactions, as it makes them on a lent connection.
    auto component = [](const std::string& key, const std::string& end) {
        // Runs the insert through a connection lent from the writer's session, the way the
        // component opens, commits, rolls back or abandons its own transactions. The writer must
        // absorb each of these on its connection.
        return [key, end](store::WriteSession& session) {
            store::LendingEngines lending(session.connection());
            auto connection = lending.connect("anything");
            connection->begin(Transaction::Write);
            connection->execute("INSERT INTO writer_rows (k) VALUES ('" + key + "')");
            if (end == "commit") {
                connection->commit();
            } else if (end == "rollback") {
                connection->rollback();
            }  // else dropped inside its transaction
        };
    };
    // Expected rows: first, component commits, account writes and last, 4 in all. The failing and
    // duplicate jobs are settled with a failure and leave nothing.
    const std::vector<Case> cases = {
        {"first", [](store::WriteSession& s) { insertRow(s, "first"); }, true, true},
        {"fails after a write",
         [](store::WriteSession& s) {
             insertRow(s, "fails after a write");
             // The missing table makes this statement fail after the row is written, so the job's
             // savepoint must take that row away too.
             s.connection().execute("INSERT INTO no_such_table VALUES (1)");
         },
         false, false},
        {"a duplicate key", [](store::WriteSession& s) { insertRow(s, "first"); }, false, false},
        {"component commits", component("component commits", "commit"), true, true},
        {"component rolls back", component("component rolls back", "rollback"), true, false},
        {"component drops it", component("component drops it", "drop"), true, false},
        {"left open on the writer connection",
         [](store::WriteSession& s) {
             // A transaction begun on the writer's connection and never ended. The job is still
             // settled as kept, but its row must not reach the file.
             s.connection().begin(Transaction::Write);
             insertRow(s, "left open on the writer connection");
         },
         true, false},
        {"account writes",
         [](store::WriteSession& s) {
             insertRow(s, "account writes");
             s.accounts().createSession("hash-of-id", "player", 4102444800);
             s.accounts().takeAttempt("login", "player", {}, 1000);
         },
         true, true},
        {"last", [](store::WriteSession& s) { insertRow(s, "last"); }, true, true},
    };
    std::vector<std::unique_ptr<store::WriteJob>> jobs;
    std::vector<std::future<std::optional<Failure>>> settled;
    for (const Case& c : cases) {
        // Each future is taken before the job is handed over, since the writer owns the job
        // afterwards.
        auto job = std::make_unique<RecordedJob>(c.work);
        settled.push_back(job->settled());
        jobs.push_back(std::move(job));
    }
    // All nine jobs go in one call, which the batch-size assertion below counts on.
    writer->submitAll(std::move(jobs));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // get() blocks until the writer settles this job. Settlement comes only after the commit,
        // so the file can be checked right away.
        const auto failure = settled[i].get();
        EXPECT_EQ(!failure.has_value(), cases[i].kept)
            << cases[i].key << ": " << (failure ? failure->description : "");
        // The duplicate's key is first, whose row the first job keeps, so a row check would tell
        // nothing about this job.
        if (cases[i].key != "a duplicate key") {
            EXPECT_EQ(hasRow(db.path(), cases[i].key), cases[i].rowKept) << cases[i].key;
        }
    }
    // Destroys the writer before the last counts, so nothing more runs and the batch callback has
    // finished appending.
    writer.reset();
    EXPECT_EQ(countOf(db.path(), "SELECT count(*) FROM writer_rows"), 4);
    EXPECT_EQ(countOf(db.path(), "SELECT count(*) FROM garden_sessions WHERE id_hash = 'hash-of-id'"), 1);
    EXPECT_EQ(countOf(db.path(), "SELECT count(*) FROM garden_login_attempts"), 1);
    EXPECT_EQ(batches, std::vector<std::size_t>{cases.size()});
}

TEST(SqliteWriterTest, AFailingCommitFailsEveryJobOfTheBatchAndKeepsNone) {
    // The folder is named after the process id, so runs of this test in separate processes use
    // separate files.
    const auto folder =
        std::filesystem::temp_directory_path() / ("garden-writer-commit-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "garden.db").string();
    {
        // The table is created before the VFS is armed, so these writes are not the ones it fails.
        store::SqliteDatabase setUp(path, /*create=*/true);
        setUp.run("CREATE TABLE writer_rows (k TEXT PRIMARY KEY)");
    }
    std::vector<std::optional<Failure>> failures;
    {
        // Its scope encloses the writer's, so the writer is destroyed before cut() and restore()
        // are called.
        PowerCutVfs vfs(folder.string());
        vfs.arm(1, 7);  // the first write to the disk fails: the batch's commit
        {
            store::SqliteWriter writer(path, {});
            std::vector<std::unique_ptr<store::WriteJob>> jobs;
            std::vector<std::future<std::optional<Failure>>> settled;
            for (const std::string key : {"a", "b", "c"}) {
                auto job =
                    std::make_unique<RecordedJob>([key](store::WriteSession& s) { insertRow(s, key); });
                settled.push_back(job->settled());
                jobs.push_back(std::move(job));
            }
            writer.submitAll(std::move(jobs));
            // Every future ends with a failure. The one failed commit fails the whole batch, even
            // though each job's own insert succeeded.
            for (auto& s : settled) {
                failures.push_back(s.get());
            }
        }
        // Confirms the armed failure actually happened, so the failures above come from it.
        EXPECT_TRUE(vfs.cut());
        vfs.restore();
    }
    ASSERT_EQ(failures.size(), 3U);
    for (const auto& failure : failures) {
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->code, error::kDatabase) << failure->description;
    }
    // Nothing of the batch is in the file once the VFS is restored.
    EXPECT_EQ(countOf(path, "SELECT count(*) FROM writer_rows"), 0);
    std::filesystem::remove_all(folder);
}

TEST(SqliteWriterTest, OneSubmittersJobsRunInArrivalOrder) {
    TestDatabase db;
    db.exec("CREATE TABLE writer_order (id INTEGER PRIMARY KEY AUTOINCREMENT, who INTEGER, n INTEGER)");
    constexpr int kPerSubmitter = 150;
    {
        // Two threads submit into this one writer at once. Their jobs may interleave, but each
        // thread's own jobs must keep their order.
        store::SqliteWriter writer(db.path(), {8, {}});
        auto submitter = [&](int who) {
            for (int n = 0; n < kPerSubmitter; ++n) {
                writer.submit(std::make_unique<RecordedJob>([who, n](store::WriteSession& s) {
                    s.connection().execute("INSERT INTO writer_order (who, n) VALUES (" +
                                           std::to_string(who) + ", " + std::to_string(n) + ")");
                }));
            }
        };
        std::thread one(submitter, 1);
        std::thread two(submitter, 2);
        one.join();
        two.join();
    }  // the writer runs what is queued before it stops
    for (int who : {1, 2}) {
        store::SqliteDatabase check(db.path(), /*create=*/false);
        // The AUTOINCREMENT id records the order the inserts ran in, so one submitter's rows read
        // by id must give n = 0, 1, 2, up to 149.
        store::SqliteStatement rows(check, "SELECT n FROM writer_order WHERE who = ? ORDER BY id");
        rows.bind(1, std::int64_t{who});
        int expected = 0;
        while (rows.step()) {
            EXPECT_EQ(rows.column(0).exactWhole64(), expected) << "submitter " << who;
            ++expected;
        }
        // Also catches lost jobs: expected reaches 150 only if every row of the submitter is
        // there.
        EXPECT_EQ(expected, kPerSubmitter) << "submitter " << who;
    }
}

// Another process's writer on the same file meets this one in SQLite's write lock: read, then
// write what was read plus one, in both, and no increment is lost.
TEST(SqliteWriterTest, TwoProcessesWritersOnOneFileLoseNoUpdate) {
    TestDatabase db;
    db.exec("CREATE TABLE writer_counter (id INTEGER PRIMARY KEY, n INTEGER)");
    db.exec("INSERT INTO writer_counter VALUES (1, 0)");
    constexpr int kEach = 200;
    // Submits 200 read-then-write increments to the given writer and returns how many were settled
    // without a failure.
    auto increments = [&](store::SqliteWriter& writer) {
        std::vector<std::future<std::optional<Failure>>> settled;
        for (int i = 0; i < kEach; ++i) {
            auto job = std::make_unique<RecordedJob>([](store::WriteSession& s) {
                const auto row =
                    s.connection().selectFirstRow("SELECT n FROM writer_counter WHERE id = 1", 0, 1);
                // -1 when the counter is not an exact whole number, which would then show in the
                // final count.
                const std::int64_t n = row->columns.at(0).second.exactWhole64().value_or(-1);
                s.connection().execute("UPDATE writer_counter SET n = " + std::to_string(n + 1) +
                                       " WHERE id = 1");
            });
            settled.push_back(job->settled());
            writer.submit(std::move(job));
        }
        int kept = 0;
        for (auto& s : settled) {
            kept += s.get().has_value() ? 0 : 1;
        }
        return kept;
    };
    // After the fork, both processes run their own writer on the same file at the same time, and
    // the child reports through its exit status.
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // The child leaves with _exit, which skips atexit handlers and static destructors, so it
        // ends without running the rest of the test program. Status 0 means all 200 of its jobs
        // were kept.
        int kept = 0;
        {
            store::SqliteWriter writer(db.path(), {4, {}});
            kept = increments(writer);
        }
        ::_exit(kept == kEach ? 0 : 1);
    }
    int keptHere = 0;
    {
        store::SqliteWriter writer(db.path(), {4, {}});
        keptHere = increments(writer);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the other process's jobs were not all kept";
    EXPECT_EQ(keptHere, kEach);
    // The count is 400 only if each increment of both processes read the value the other had
    // committed, so no two read-then-write jobs overlapped.
    EXPECT_EQ(countOf(db.path(), "SELECT n FROM writer_counter WHERE id = 1"), 2 * kEach);
}

}  // namespace
}  // namespace garden::testing
