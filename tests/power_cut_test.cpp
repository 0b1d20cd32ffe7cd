// Power cuts under a load of garden requests on SQLite, the way SQLite tests itself: a VFS
// (tests/support/power_cut_vfs.h) drops or tears every write since each file's last sync at a
// chosen write or sync, the database is opened again, and then:
//   - PRAGMA integrity_check is ok;
//   - every request answered before the cut is in the database (a ledger of answered requests);
//   - nothing is half applied: the requests a player's row shows are the first ones of the
//     player's script, in order, and the silver moved by 1000 exactly for each update they made.
// With durability full that holds at every cut; with relaxed the same test must find answered
// requests lost, which shows that it can fail.
//
// GARDEN_POWER_CUTS=all cuts at every write and sync of the load (several hundred cuts); =N cuts
// at N points spread over it; unset, a sample of kSampleCuts points (for CI).

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "myhua/frame/clock.h"
#include "myhua/frame/date_time.h"
#include "myhua/frame/failure.h"
#include "page_recording/page_request.h"
#include "store/connection_pool.h"
#include "store/engines.h"
#include "store/sqlite/sqlite_database.h"
#include "store/sqlite/sqlite_durability.h"
#include "store/sqlite/sqlite_writer.h"
#include "tests/support/garden_text.h"
#include "tests/support/page_run.h"
#include "tests/support/power_cut_vfs.h"

namespace garden::testing {
namespace {

constexpr int kPlayers = 6;
constexpr int kCareBeds = 12;         // beds 0-11 grow with need 2 and are cared for (code 2)
constexpr int kRipeBeds = 13;         // beds 12-24 are ripe and their seeds collected (code 6)
constexpr int kRounds = 24;           // one action per player and round: care, collection, care, ...
constexpr int kCheckpointEvery = 16;  // requests; a checkpoint puts the log into the database file
constexpr std::int64_t kStartingSilver = 1000000;
constexpr std::int64_t kStartingSeeds = 5;
constexpr int kSampleCuts = 40;
constexpr const char* kNow = "2026-12-12 10:00:00";
constexpr const char* kRecent = "2026-12-12 09:59:00";

std::string playerName(int p) {
    return "园丁" + std::to_string(p);
}

// The player's action of a round: (code, bed).
std::pair<int, int> action(int round) {
    return round % 2 == 0 ? std::pair{2, round / 2} : std::pair{6, kCareBeds + round / 2};
}

// A bed of beds 0-11 once cared for: one step further, its need met.
std::string caredBed(int bed) {
    return "51;" + std::to_string(bed % 5) + ";0";
}

// The starting garden with some beds changed.
std::string gardenWith(std::int64_t seeds, const std::map<int, std::string>& changed = {}) {
    std::map<int, std::string> beds;
    for (int b = 0; b < kCareBeds; ++b) {
        beds[b] = "50;" + std::to_string(b % 5) + ";2";
    }
    for (int b = kCareBeds; b < kCareBeds + kRipeBeds; ++b) {
        beds[b] = "100;" + std::to_string(b % 5) + ";0";
    }
    for (const auto& [b, text] : changed) {
        beds[b] = text;
    }
    return gardenText(std::to_string(seeds), kRecent, beds);
}

std::string startingGarden() {
    return gardenWith(kStartingSeeds);
}

// How one load went until the power went.
struct LoadRun {
    std::map<int, int> answered;  // by player: requests answered, in script order
    std::vector<std::string> problems;
};

// What one cut left: the problems found, and whether answered requests were lost.
struct CutFindings {
    std::vector<std::string> problems;
    bool lostAnswered = false;
};

class PowerCutTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() / ("garden-power-cut-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        template_ = (folder_ / "template.db").string();
        path_ = (folder_ / "work" / "garden.db").string();
        std::filesystem::create_directories(folder_ / "work");
        store::openPlayerAdmin(template_, /*create=*/true)->createTables();
        {
            auto admin = store::openPlayerAdmin(template_, /*create=*/false);
            for (int p = 0; p < kPlayers; ++p) {
                admin->addPlayer({playerName(p), kStartingSilver, false, 0});
                admin->setGarden(playerName(p), Value::text(startingGarden()));
            }
        }
        // The template is one file: the last connection's close checkpointed and removed the log.
        ASSERT_FALSE(std::filesystem::exists(template_ + "-wal"));
        savedDurability_ = store::sqliteDurability();
        vfs_ = std::make_unique<PowerCutVfs>((folder_ / "work").string());
    }

    void TearDown() override {
        vfs_.reset();
        store::setSqliteDurability(savedDurability_);
        std::filesystem::remove_all(folder_);
    }

    void freshDatabase() {
        for (const char* suffix : {"", "-wal", "-shm"}) {
            std::filesystem::remove(path_ + suffix);
        }
        std::filesystem::copy_file(template_, path_);
    }

    // The scripted load through the host's store path (the connection pool over the engines, the
    // component run as a page), until the power goes or the script ends.
    LoadRun runLoad() {
        if (throughWriter_) {
            return runLoadThroughWriter();
        }
        LoadRun run;
        ComponentServices services{
            store::PooledStoreEngines::create(std::make_shared<store::GardenStoreEngines>(), 2),
            std::make_shared<SetClock>(*parseTickTime(kNow)),
            std::make_shared<ScriptedRandom>(std::vector<double>{0.0})};
        store::SqliteDatabase checkpointer(path_, /*create=*/false);
        int requests = 0;
        for (int round = 0; round < kRounds && !vfs_->cut(); ++round) {
            for (int p = 0; p < kPlayers && !vfs_->cut(); ++p) {
                const auto [code, bed] = action(round);
                auto page = std::make_shared<page_recording::RecordedPage>();
                page->setApplicationValue("dova_usermdb", Value::text(path_));
                page->setSessionValue("dova_name", Value::text(playerName(p)));
                page->addFormField("actid", std::to_string(code));
                page->addFormField("flowerid", std::to_string(bed));
                const auto outcome =
                    page_recording::runPage(services, page, page_recording::PageOperation::Dud);
                // Answered as the host answers 200: no failing status and no step skipped.
                if (outcome.status.ok() && outcome.skipped.empty()) {
                    ++run.answered[p];
                } else if (!vfs_->cut()) {
                    run.problems.push_back(playerName(p) + " round " + std::to_string(round) +
                                           " failed with the power on: " + outcome.status.description());
                }
                if (++requests % kCheckpointEvery == 0 && !vfs_->cut()) {
                    try {
                        checkpointer.run("PRAGMA wal_checkpoint");
                    } catch (const Failure&) {
                        // The power went during the checkpoint.
                    }
                }
            }
        }
        return run;
    }

    // One garden request as a job of the file's writer; answered once its batch is committed.
    class RequestJob final : public store::WriteJob {
      public:
        RequestJob(ComponentServices services, std::shared_ptr<page_recording::RecordedPage> page)
            : services_(std::move(services)), page_(std::move(page)) {}
        void run(store::WriteSession& session) override {
            ComponentServices lent = services_;
            lent.store = std::make_shared<store::LendingEngines>(session.connection());
            const auto outcome = page_recording::runPage(lent, page_, page_recording::PageOperation::Dud);
            ok_ = outcome.status.ok() && outcome.skipped.empty();
            description_ = outcome.status.description();
        }
        void settle(const Failure* failure) noexcept override {
            answered_.set_value(failure == nullptr && ok_);
        }
        std::future<bool> answered() { return answered_.get_future(); }
        const std::string& description() const { return description_; }

      private:
        ComponentServices services_;
        std::shared_ptr<page_recording::RecordedPage> page_;
        bool ok_ = false;
        std::string description_;
        std::promise<bool> answered_;
    };

    // The same load through the file's one writer: each round's requests of all players are one
    // batch, answered after its commit.
    LoadRun runLoadThroughWriter() {
        LoadRun run;
        ComponentServices services{nullptr, std::make_shared<SetClock>(*parseTickTime(kNow)),
                                   std::make_shared<ScriptedRandom>(std::vector<double>{0.0})};
        store::SqliteDatabase checkpointer(path_, /*create=*/false);
        store::SqliteWriter writer(path_, {});
        for (int round = 0; round < kRounds && !vfs_->cut(); ++round) {
            std::vector<std::unique_ptr<store::WriteJob>> jobs;
            std::vector<std::future<bool>> answered;
            for (int p = 0; p < kPlayers; ++p) {
                const auto [code, bed] = action(round);
                auto page = std::make_shared<page_recording::RecordedPage>();
                page->setApplicationValue("dova_usermdb", Value::text(path_));
                page->setSessionValue("dova_name", Value::text(playerName(p)));
                page->addFormField("actid", std::to_string(code));
                page->addFormField("flowerid", std::to_string(bed));
                auto job = std::make_unique<RequestJob>(services, page);
                answered.push_back(job->answered());
                jobs.push_back(std::move(job));
            }
            writer.submitAll(std::move(jobs));
            for (int p = 0; p < kPlayers; ++p) {
                if (answered[static_cast<std::size_t>(p)].get()) {
                    ++run.answered[p];
                } else if (!vfs_->cut()) {
                    run.problems.push_back(playerName(p) + " round " + std::to_string(round) +
                                           " failed with the power on");
                }
            }
            if (round % 3 == 2 && !vfs_->cut()) {
                try {
                    checkpointer.run("PRAGMA wal_checkpoint");
                } catch (const Failure&) {
                    // The power went during the checkpoint.
                }
            }
        }
        return run;
    }

    // The database as the disk holds it after the cut, against the ledger of the load.
    CutFindings check(const LoadRun& run) {
        CutFindings found;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            found.problems.push_back(std::string("cannot open the database again: ") + sqlite3_errmsg(db));
            sqlite3_close_v2(db);
            return found;
        }
        std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(db, sqlite3_close_v2);
        sqlite3_stmt* integrity = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &integrity, nullptr);
        const bool stepped = sqlite3_step(integrity) == SQLITE_ROW;
        const std::string verdict =
            stepped ? reinterpret_cast<const char*>(sqlite3_column_text(integrity, 0)) : "";
        sqlite3_finalize(integrity);
        if (verdict != "ok") {
            found.problems.push_back("integrity_check: " +
                                     (stepped ? verdict : std::string(sqlite3_errmsg(db))));
            return found;
        }
        sqlite3_stmt* rows = nullptr;
        sqlite3_prepare_v2(db, "SELECT 银两, hua FROM 用户 WHERE 姓名 = ?", -1, &rows, nullptr);
        for (int p = 0; p < kPlayers; ++p) {
            const std::string name = playerName(p);
            sqlite3_bind_text(rows, 1, name.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(rows) != SQLITE_ROW) {
                found.problems.push_back(name + ": the row is gone");
            } else {
                checkPlayer(p, sqlite3_column_int64(rows, 0),
                            reinterpret_cast<const char*>(sqlite3_column_text(rows, 1)), run, found);
            }
            sqlite3_reset(rows);
        }
        sqlite3_finalize(rows);
        return found;
    }

    static void checkPlayer(int p, std::int64_t silver, const char* gardenText, const LoadRun& run,
                            CutFindings& found) {
        const std::string name = playerName(p);
        const std::string garden = gardenText != nullptr ? gardenText : "";
        const auto beds = bedsOf(garden);
        if (beds.size() != 25) {
            found.problems.push_back(name + ": the garden is not well formed: " + garden);
            return;
        }
        // The requests the row shows: the first `applied` of the script, and none after them.
        int applied = 0;
        int collections = 0;
        bool gap = false;
        for (int round = 0; round < kRounds; ++round) {
            const auto [code, bed] = action(round);
            const std::string& now = beds.at(bed);
            const bool done = code == 2 ? now == caredBed(bed) : now == "0;0;0";
            if (done && gap) {
                std::ostringstream problem;
                problem << name << ": round " << round << " is applied but an earlier one is not: " << garden;
                found.problems.push_back(problem.str());
                return;
            }
            if (done) {
                ++applied;
                collections += code == 6 ? 1 : 0;
            } else {
                gap = true;
            }
        }
        const std::int64_t charges = applied + collections;  // a collection is two updates
        if (kStartingSilver - silver != 1000 * charges) {
            found.problems.push_back(name + ": " + std::to_string(kStartingSilver - silver) +
                                     " silver spent for " + std::to_string(charges) + " updates: " + garden);
        }
        const std::string seeds = garden.substr(0, garden.find('|'));
        if (seeds != std::to_string(kStartingSeeds + 3 * collections)) {
            found.problems.push_back(name + ": " + seeds + " seeds after " + std::to_string(collections) +
                                     " collections: " + garden);
        }
        const int answered = run.answered.count(p) != 0 ? run.answered.at(p) : 0;
        if (applied < answered) {
            found.lostAnswered = true;
            found.problems.push_back(name + ": " + std::to_string(answered) + " requests answered, " +
                                     std::to_string(applied) + " kept");
        }
        if (applied > answered + 1) {
            found.problems.push_back(name + ": " + std::to_string(applied) + " requests kept, only " +
                                     std::to_string(answered) + " answered and one in flight");
        }
    }

    // The events of the whole load without a cut, and the points to cut at.
    std::vector<std::int64_t> cutPoints() {
        freshDatabase();
        vfs_->arm(PowerCutVfs::kNever, 0);
        const LoadRun full = runLoad();
        EXPECT_TRUE(full.problems.empty()) << full.problems.front();
        const std::int64_t events = vfs_->events();
        // Every answered request writes and syncs; through the writer, every batch (a round).
        EXPECT_GT(events, throughWriter_ ? kRounds : kRounds * kPlayers)
            << "every answered request writes and syncs";
        // Through the writer the load is short: every point is cut.
        std::int64_t wanted = throughWriter_ ? events : kSampleCuts;
        if (const char* env = std::getenv("GARDEN_POWER_CUTS")) {
            char* end = nullptr;
            const long long n = std::strtoll(env, &end, 10);
            if (std::string(env) == "all") {
                wanted = events;
            } else if (end != env && *end == '\0' && n >= 1) {
                wanted = n;
            } else {
                ADD_FAILURE() << "GARDEN_POWER_CUTS is all or a number of cuts, not '" << env << "'";
            }
        }
        wanted = std::min(wanted, events);
        std::vector<std::int64_t> points;
        for (std::int64_t k = 0; k < wanted; ++k) {
            points.push_back(1 + k * events / wanted);
        }
        return points;
    }

    struct Summary {
        std::int64_t events = 0;
        int cuts = 0;
        int cutsLosingAnswered = 0;
        std::vector<std::string> otherProblems;  // anything but answered requests lost
    };

    Summary cutAtEveryPoint(store::Durability durability) {
        store::setSqliteDurability(durability);
        Summary summary;
        const auto points = cutPoints();
        summary.events = vfs_->events();
        for (const std::int64_t at : points) {
            freshDatabase();
            vfs_->arm(at, static_cast<std::uint64_t>(at));
            const LoadRun run = runLoad();
            EXPECT_TRUE(vfs_->cut()) << "the power did not go at event " << at;
            vfs_->restore();
            CutFindings found = check(run);
            ++summary.cuts;
            summary.cutsLosingAnswered += found.lostAnswered ? 1 : 0;
            for (const auto& problem : run.problems) {
                summary.otherProblems.push_back("cut at " + std::to_string(at) + ": " + problem);
            }
            for (const auto& problem : found.problems) {
                if (problem.find("requests answered") == std::string::npos) {
                    summary.otherProblems.push_back("cut at " + std::to_string(at) + ": " + problem);
                }
            }
        }
        const auto tally = vfs_->tally();
        std::printf(
            "durability %s: %lld writes and syncs in the load, %d cuts, %d of them losing answered requests; "
            "unsynced writes at the cuts: %lld kept, %lld lost, %lld torn\n",
            durability == store::Durability::Full ? "full" : "relaxed",
            static_cast<long long>(summary.events), summary.cuts, summary.cutsLosingAnswered,
            static_cast<long long>(tally.kept), static_cast<long long>(tally.lost),
            static_cast<long long>(tally.torn));
        return summary;
    }

    std::filesystem::path folder_;
    std::string template_;
    std::string path_;
    store::Durability savedDurability_ = store::Durability::Full;
    std::unique_ptr<PowerCutVfs> vfs_;
    bool throughWriter_ = false;  // the load through the file's one writer (group commit)
};

std::string joined(const std::vector<std::string>& lines) {
    std::ostringstream out;
    for (std::size_t i = 0; i < lines.size() && i < 10; ++i) {
        out << lines[i] << "\n";
    }
    return out.str();
}

// The check itself sees a request half applied, or applied out of order: each row below is
// written by hand into a fresh database, whose ledger has nothing answered.
TEST_F(PowerCutTest, TheCheckSeesHalfAppliedAndOutOfOrderRequests) {
    struct Case {
        const char* what;
        std::int64_t spent;
        std::string garden;
        std::vector<const char*> found;
    } cases[] = {
        {"a care, then a collection's first update alone (a flower gone, no seeds)",
         2000,
         gardenWith(kStartingSeeds, {{0, caredBed(0)}, {kCareBeds, "0;0;0"}}),
         {"5 seeds after 1 collections", "2000 silver spent for 3 updates"}},
        {"a charge without its change", 1000, startingGarden(), {"1000 silver spent for 0 updates"}},
        {"the second round without the first",
         2000,
         gardenWith(kStartingSeeds + 3, {{kCareBeds, "0;0;0"}}),
         {"round 1 is applied but an earlier one is not"}},
    };
    for (const Case& c : cases) {
        freshDatabase();
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        const std::string sql = "UPDATE 用户 SET 银两 = 银两 - " + std::to_string(c.spent) + ", hua = '" +
                                c.garden + "' WHERE 姓名 = '" + playerName(0) + "'";
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        EXPECT_EQ(sqlite3_changes(db), 1) << c.what;
        sqlite3_close_v2(db);
        const CutFindings found = check(LoadRun{});
        const std::string all = joined(found.problems);
        for (const char* expected : c.found) {
            EXPECT_NE(all.find(expected), std::string::npos) << c.what << ": " << all;
        }
    }
}

TEST_F(PowerCutTest, WithFullDurabilityEveryAnsweredRequestSurvivesWhole) {
    const Summary s = cutAtEveryPoint(store::Durability::Full);
    EXPECT_GT(s.cuts, 0);
    EXPECT_EQ(s.cutsLosingAnswered, 0);
    EXPECT_TRUE(s.otherProblems.empty()) << joined(s.otherProblems);
}

// The host's path: requests answered only after their batch's one commit.
TEST_F(PowerCutTest, ThroughTheWriterEveryAnsweredRequestSurvivesWhole) {
    throughWriter_ = true;
    const Summary s = cutAtEveryPoint(store::Durability::Full);
    EXPECT_GT(s.cuts, 0);
    EXPECT_EQ(s.cutsLosingAnswered, 0);
    EXPECT_TRUE(s.otherProblems.empty()) << joined(s.otherProblems);
}

TEST_F(PowerCutTest, WithRelaxedDurabilityAnsweredRequestsAreLostButNothingIsHalfApplied) {
    const Summary s = cutAtEveryPoint(store::Durability::Relaxed);
    EXPECT_GT(s.cutsLosingAnswered, 0) << "relaxed durability syncs the log only at checkpoints: "
                                          "a cut between them must lose answered requests";
    EXPECT_TRUE(s.otherProblems.empty()) << joined(s.otherProblems);
}

}  // namespace
}  // namespace garden::testing
