// A transaction conflict travels in the failure itself: through a skipped step or the failure
// that stops an operation into the request's outcome, from which the host decides to start the
// request again. An ordinary database failure never counts as one.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "myhua/frame/clock.h"
#include "myhua/frame/resume.h"
#include "page_recording/page_request.h"
#include "store/engines.h"
#include "store/store_call_recorder.h"
#include "tests/support/failing_statements.h"
#include "tests/support/garden_text.h"
#include "tests/support/page_run.h"
#include "tests/support/test_database.h"
#include "web/component_page.h"

namespace garden::testing {
namespace {

constexpr const char* kPlayer = "园丁";
constexpr const char* kNow = "2026-12-12 10:00:00";
constexpr const char* kRecent = "2026-12-12 09:59:00";

enum class Thrown { Conflict, DatabaseFailure };

[[noreturn]] void raise(Thrown thrown) {
    if (thrown == Thrown::Conflict) {
        throw transactionConflict("the database gave the transaction up");
    }
    fail(error::kDatabase, "the database refused the statement");
}

// An operation as the component runs one: its steps under skip-and-go-on inside stop-and-report.
TEST(ConflictOutcome, AConflictInASkippedStepOrInTheStoppingFailureMarksTheOutcome) {
    struct Case {
        const char* what;
        Thrown thrown;
        bool inSkippedStep;  // or else in the failure that stops the operation
        bool conflict;
    } cases[] = {
        {"a conflict in a skipped step", Thrown::Conflict, true, true},
        {"a conflict stopping the operation", Thrown::Conflict, false, true},
        {"a database failure in a skipped step", Thrown::DatabaseFailure, true, false},
        {"a database failure stopping the operation", Thrown::DatabaseFailure, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        page_recording::PageOutcome outcome;
        outcome.status = stopAndReport([&] {
            Resume go(outcome.skipped);
            go.step("before", [] {});
            go.step("update", [&] {
                if (c.inSkippedStep) {
                    raise(c.thrown);
                }
            });
            go.step("after", [] {});
            if (!c.inSkippedStep) {
                raise(c.thrown);
            }
        });
        EXPECT_EQ(outcome.metConflict(), c.conflict);
        // Either way it is a database failure for whoever does not start requests again.
        if (c.inSkippedStep) {
            EXPECT_TRUE(outcome.status.ok());
            ASSERT_EQ(outcome.skipped.size(), 1u);
            EXPECT_EQ(outcome.skipped[0].step, "update");
            EXPECT_EQ(outcome.skipped[0].failure.code, error::kDatabase);
            EXPECT_EQ(outcome.skipped[0].failure.conflict, c.conflict);
        } else {
            EXPECT_TRUE(outcome.skipped.empty());
            EXPECT_EQ(outcome.status.code(), error::kDatabase);
            EXPECT_EQ(outcome.status.conflict(), c.conflict);
        }
    }
}

// The update of a care action on a real SQLite file, failing as a conflict or as a database error.
class ConflictOnAPage : public ::testing::Test {
  protected:
    void SetUp() override {
        db.addPlayer(kPlayer, 10000);
        db.setGarden(kPlayer, Value::text(gardenText("2", kRecent, {{3, "12;3;2"}})));
    }
    // The update a wrong care (actid 1) of bed 3 sends: it charges and keeps the garden as it is.
    static std::string careUpdate() {
        return "update 用户 set 银两=银两-1000,hua='" + gardenText("2", kRecent, {{3, "12;3;2"}}) +
               "' where 姓名='" + kPlayer + "'";
    }

    TestDatabase db;
};

TEST_F(ConflictOnAPage, AStatementThatMeetsAConflictMarksTheOutcomeOfTheRequest) {
    for (const Thrown thrown : {Thrown::Conflict, Thrown::DatabaseFailure}) {
        const bool conflict = thrown == Thrown::Conflict;
        SCOPED_TRACE(conflict ? "conflict" : "database failure");
        PageRun r(db.connectionString());
        r.session(kPlayer).now(kNow).form("actid", "1").form("flowerid", "3");
        (conflict ? r.failingStatements->conflicting : r.failingStatements->texts).push_back(careUpdate());
        const auto outcome = r.dud();
        EXPECT_TRUE(outcome.status.ok());
        ASSERT_FALSE(outcome.skipped.empty());
        EXPECT_EQ(outcome.skipped[0].failure.code, error::kDatabase);
        EXPECT_EQ(outcome.metConflict(), conflict);
        EXPECT_EQ(db.player(kPlayer).silver, Value::integer(10000));
    }
    PageRun fine(db.connectionString());
    fine.session(kPlayer).now(kNow).form("actid", "1").form("flowerid", "3");
    const auto outcome = fine.dud();
    EXPECT_TRUE(outcome.status.ok());
    EXPECT_TRUE(outcome.skipped.empty());
    EXPECT_FALSE(outcome.metConflict());
    EXPECT_EQ(db.player(kPlayer).silver, Value::integer(9000));
}

// The host starts a request again from its outcome alone: a conflict every time runs it
// kConflictAttempts times, a database failure once.
TEST_F(ConflictOnAPage, TheHostStartsTheRequestAgainOnlyAfterAConflict) {
    for (const Thrown thrown : {Thrown::Conflict, Thrown::DatabaseFailure}) {
        const bool conflict = thrown == Thrown::Conflict;
        SCOPED_TRACE(conflict ? "conflict" : "database failure");
        auto failing = std::make_shared<FailingStatements>(std::make_shared<store::GardenStoreEngines>());
        (conflict ? failing->conflicting : failing->texts).push_back(careUpdate());
        auto recorder = std::make_shared<store::StoreCallRecorder>(failing);
        ComponentServices services;
        services.store = recorder;
        services.clock = std::make_shared<SetClock>(*parseTickTime(kNow));
        web::Metrics metrics;
        std::FILE* logFile = std::tmpfile();
        ASSERT_NE(logFile, nullptr);
        web::RequestLog log(logFile, false);
        web::ComponentCall call;
        call.operation = page_recording::PageOperation::Dud;
        call.target = "/garden/show.asp";
        call.form = {{"actid", "1"}, {"flowerid", "3"}};
        call.playerName = kPlayer;
        call.connectionString = db.connectionString();
        call.requestId = "r1";
        const auto response = web::runComponentPage(services, call, metrics, log);
        std::string logged(4096, '\0');
        std::rewind(logFile);
        logged.resize(std::fread(logged.data(), 1, logged.size(), logFile));
        std::fclose(logFile);

        EXPECT_EQ(response.result_int(), 503u);
        const int runs = conflict ? web::kConflictAttempts : 1;
        int connects = 0;
        for (const auto& c : recorder->calls) {
            connects += c.kind == store::StoreCall::Kind::Connect ? 1 : 0;
        }
        EXPECT_EQ(connects, runs);
        EXPECT_NE(
            metrics.render(0).find("garden_transaction_retries_total " + std::to_string(runs - 1) + "\n"),
            std::string::npos);
        EXPECT_EQ(
            logged.find("dud met another request's transaction (attempt 1 of 3); nothing of it was kept; "
                        "starting it again") != std::string::npos,
            conflict)
            << logged;
        EXPECT_EQ(db.player(kPlayer).silver, Value::integer(10000));
    }
}

}  // namespace
}  // namespace garden::testing
