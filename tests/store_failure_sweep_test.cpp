// Every store call of every kind of garden request, made to fail in turn as the database would
// fail it. Each request is run once without failure, which fixes its calls, and then once more for
// each call k with that call failing, from the same starting row. After each run:
//  - the operation still succeeds: every store call lies in a skip-and-go-on step;
//  - the failure sits in the one skipped step that guards call k, and is the only database
//    failure there, so the host answers 503 for it;
//  - the row holds what the rules make of that failure: the state before the request, the state
//    after it, or (seed collection, whose two rounds are two updates) the state of the round that
//    was kept; silver is charged 1000 for each charging update that was kept and never otherwise;
//  - the page shows what the rules say: the refusal when the row could not be read, the drawing of
//    the row as the request last read it, or no drawing when that read failed.
// On every engine.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "store/engines.h"
#include "tests/support/each_engine_fixture.h"
#include "tests/support/expected_output.h"
#include "tests/support/failing_engines.h"
#include "tests/support/garden_text.h"
#include "tests/support/page_run.h"
#include "tests/support/test_database.h"

namespace garden::testing {
namespace {

using page_recording::PageOperation;

constexpr const char* kPlayer = "园丁";
constexpr const char* kVisitor = "访客";
constexpr const char* kNow = "2026-12-12 10:00:00";
constexpr const char* kRecent = "2026-12-12 09:59:00";   // a minute ago: no tick is due
constexpr const char* kLongAgo = "2026-12-12 09:00:00";  // an hour ago: a tick is due
constexpr std::int64_t kSilver = 10000;

const std::string kSilverRefusal =
    "<script language=javascript>{alert('提示：您的银两不够1000两无法操作！');}</script>";
const std::string kNotPlanted = "<script language=JavaScript>{alert('提示：[园丁]并没有种花! ');}</script>";

// The row of the player, as far as a garden request touches it.
struct Row {
    std::int64_t silver = 0;
    Value garden;
    Value items;
    bool operator==(const Row& o) const {
        return silver == o.silver && garden == o.garden && items == o.items;
    }
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << "silver " << row.silver << ", hua " << (row.garden.isNull() ? "null" : row.garden.toText())
         << ", w7 " << (row.items.isNull() ? "null" : row.items.toText());
}

// A row the request may leave, besides the row it started from ("before").
struct NamedRow {
    const char* name;
    std::int64_t charged;
    std::string garden;
    Value items;
};

// What the page shows after a failing call.
enum class Page {
    SilverRefusal,     // dud could not read the row: the silver refusal alone, the response ended
    NotPlanted,        // show could not read the row: the not-planted notice alone, the response ended
    DrawsRowAsLeft,    // the request's alerts, the drawing of the row as the request left it, the timer
    DrawsNothing,      // the request's alerts and the timer, no drawing: the last read failed
    AsWithoutFailure,  // the page of the run without failure: only the commit was lost
    // The text just written, drawn from memory: the row that would give the member flag could not
    // be read, and a member test that fails counts as holding, so the player is drawn as a member.
    AsWithoutFailureDrawnAsMember,
};

// One store call of the run without failure, and what its failure leads to.
struct CallFailure {
    const char* call;  // as FailingEngines names it
    const char* step;  // the skipped step that holds the failure
    const char* row;   // "before", "after" or the name of another row of the case
    Page page;
};

struct SweepCase {
    PageOperation operation;
    std::vector<std::pair<std::string, std::string>> form;  // dud's form fields
    std::string garden;                                     // the starting row
    Value items;
    std::vector<double> fractions;  // the random draws
    bool charges;                   // whether the request's updates take silver
    std::vector<NamedRow> rows;     // "after" first
    std::vector<CallFailure> calls;
};

constexpr auto kBefore = "before";
constexpr auto kAfter = "after";
using P = Page;

// Beds of the starting garden: bed 3 is growing and waits for care `need`, bed 7 is ripe (kind 2).
std::string startGarden(const std::string& seeds, char need, const char* tickTime = kRecent) {
    return gardenText(seeds, tickTime, {{3, std::string("12;4;") + need}, {7, "100;2;0"}});
}

// The calls of a request that changes its row with one update and reads it again: the update
// (guarded by updateStep), then the select rereadCall (guarded by rereadStep).
std::vector<CallFailure> oneUpdate(const char* updateStep, const char* rereadCall, const char* rereadStep) {
    return {
        {"connect", "3 open connection", kBefore, P::SilverRefusal},
        {"begin write", "3 open connection", kBefore, P::SilverRefusal},
        {"select 3,3", "4 open record set", kBefore, P::SilverRefusal},
        {"execute", updateStep, kBefore, P::DrawsRowAsLeft},
        {rereadCall, rereadStep, kAfter, P::DrawsNothing},
        {"commit", "finish 11: close connection", kBefore, P::AsWithoutFailure},
    };
}

SweepCase care(char need) {
    const std::string form(1, need);
    return {PageOperation::Dud,
            {{"actid", form}, {"flowerid", "3"}},
            startGarden("2", need),
            Value::text(""),
            {0.0},
            true,
            {{kAfter, 1000, gardenText("2", kRecent, {{3, "13;4;0"}, {7, "100;2;0"}}), Value::text("")}},
            oneUpdate("care 3: update", "select 3,3", "care 4: open record set")};
}

SweepCase harvest(const std::string& items, const std::string& harvested) {
    return {PageOperation::Dud,
            {{"actid", "5"}, {"flowerid", "7"}},
            startGarden("2", '0'),
            Value::text(items),
            {0.0},
            true,
            {{kAfter, 1000, gardenText("2", kRecent, {{3, "12;4;0"}}), Value::text(harvested)}},
            oneUpdate("harvest 3: update", "select 3,3", "harvest 4: open record set")};
}

const SweepCase kReclaim{PageOperation::Dud,
                         {{"actid", "8"}},
                         startGarden("2", '2'),
                         Value::text("烈焰|1;"),
                         {0.0},
                         true,
                         {{kAfter, 1000, gardenText("1", kNow), Value::text("烈焰|1;")}},
                         oneUpdate("reclaim 1.1: update", "select 2,2", "reclaim 3: open record set")};

// Fraction 0.5 draws kind 2 for the new flower in bed 5.
const SweepCase kSowing{
    PageOperation::Dud,
    {{"actid", "7"}, {"flowerid", "5"}},
    startGarden("2", '2'),
    Value::text(""),
    {0.5},
    true,
    {{kAfter, 1000, gardenText("1", kNow, {{3, "12;4;2"}, {5, "1;2;0"}, {7, "100;2;0"}}), Value::text("")}},
    oneUpdate("sow 5: update", "select 3,3", "sow 6: open record set")};

// Two rounds, two updates: each round that is kept is charged, and the second round builds on
// the garden text the request last read.
const SweepCase kSeedCollection{
    PageOperation::Dud,
    {{"actid", "6"}, {"flowerid", "7"}},
    startGarden("2", '2'),
    Value::text(""),
    {0.0},
    true,
    {
        {kAfter, 2000, gardenText("5", kRecent, {{3, "12;4;2"}}), Value::text("")},
        // The first update lost: the second adds the seeds to the unchanged garden.
        {"flower kept, seeds added", 1000, gardenText("5", kRecent, {{3, "12;4;2"}, {7, "100;2;0"}}),
         Value::text("")},
        // The read after the first update lost: the second round builds on the text read at entry,
        // so it puts the flower back beside the seeds, and both rounds are charged.
        {"flower put back, seeds added", 2000, gardenText("5", kRecent, {{3, "12;4;2"}, {7, "100;2;0"}}),
         Value::text("")},
        // The second update lost: the flower is gone and no seeds came.
        {"flower gone, no seeds", 1000, gardenText("2", kRecent, {{3, "12;4;2"}}), Value::text("")},
    },
    {
        {"connect", "3 open connection", kBefore, P::SilverRefusal},
        {"begin write", "3 open connection", kBefore, P::SilverRefusal},
        {"select 3,3", "4 open record set", kBefore, P::SilverRefusal},
        {"execute", "seeds 3: update", "flower kept, seeds added", P::DrawsRowAsLeft},
        {"select 3,3", "seeds 4: open record set", "flower put back, seeds added", P::DrawsRowAsLeft},
        {"execute", "seeds 8: update", "flower gone, no seeds", P::DrawsRowAsLeft},
        {"select 3,3", "seeds 9: open record set", kAfter, P::DrawsNothing},
        {"commit", "finish 11: close connection", kBefore, P::AsWithoutFailure},
    }};

// No action and no tick due: the request only reads.
const SweepCase kNoAction{PageOperation::Dud,
                          {},
                          startGarden("2", '2'),
                          Value::text(""),
                          {0.0},
                          true,
                          {{kAfter, 0, startGarden("2", '2'), Value::text("")}},
                          {
                              {"connect", "3 open connection", kBefore, P::SilverRefusal},
                              {"begin write", "3 open connection", kBefore, P::SilverRefusal},
                              {"select 3,3", "4 open record set", kBefore, P::SilverRefusal},
                              {"commit", "finish 11: close connection", kBefore, P::AsWithoutFailure},
                          }};

// No action, a tick due: bed 3 is the only growing bed, and fraction 0.5 gives it need 3. When the
// row cannot be read after the tick's update, the text just written is drawn.
const SweepCase kNoActionWithTick{
    PageOperation::Dud,
    {},
    startGarden("2", '0', kLongAgo),
    Value::text(""),
    {0.0, 0.5},
    false,
    {{kAfter, 0, gardenText("2", kNow, {{3, "12;4;3"}, {7, "100;2;0"}}), Value::text("")}},
    {
        {"connect", "3 open connection", kBefore, P::SilverRefusal},
        {"begin write", "3 open connection", kBefore, P::SilverRefusal},
        {"select 3,3", "4 open record set", kBefore, P::SilverRefusal},
        {"execute", "finish 8: tick update", kBefore, P::DrawsRowAsLeft},
        {"select 2,2", "finish 9: open record set", kAfter, P::AsWithoutFailureDrawnAsMember},
        {"commit", "finish 11: close connection", kBefore, P::AsWithoutFailure},
    }};

// Another player looks at the garden: one read transaction, nothing written.
const SweepCase kVisit{PageOperation::Show,
                       {},
                       startGarden("2", '2'),
                       Value::text(""),
                       {0.0},
                       false,
                       {{kAfter, 0, startGarden("2", '2'), Value::text("")}},
                       {
                           {"connect", "4 open connection", kBefore, P::NotPlanted},
                           {"begin read", "4 open connection", kBefore, P::NotPlanted},
                           {"select 2,2", "5 open record set", kBefore, P::NotPlanted},
                           {"commit", "10 close connection", kBefore, P::AsWithoutFailure},
                       }};

struct RequestRun {
    page_recording::PageOutcome outcome;
    std::string body;
    bool ended = false;
    std::vector<std::string> calls;
    std::vector<std::string> sql;  // every call with its SQL text, to show when a check fails
};

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) {
        out += "\n  " + line;
    }
    return out;
}

std::string skippedText(const page_recording::PageOutcome& outcome) {
    std::string out;
    for (const auto& s : outcome.skipped) {
        out += "\n  " + s.step + ": " + std::to_string(s.failure.code) + " " + s.failure.description;
    }
    return out;
}

class StoreFailureSweep : public EachEngineTest {
  protected:
    void SetUp() override {
        EachEngineTest::SetUp();
        if (!passedOver()) {
            db.addPlayer(kPlayer, kSilver);
        }
    }

    void startFrom(const SweepCase& c) {
        db.exec("update 用户 set 银两=" + std::to_string(kSilver) + " where 姓名='" + kPlayer + "'");
        db.setGarden(kPlayer, Value::text(c.garden));
        db.setItems(kPlayer, c.items);
    }

    Row storedRow() {
        const auto row = db.player(kPlayer);
        return {static_cast<std::int64_t>(row.silver.toNumber()), row.garden, row.items};
    }

    RequestRun run(const SweepCase& c, std::set<int> failing) {
        auto engines = std::make_shared<FailingEngines>(std::make_shared<store::GardenStoreEngines>(),
                                                        std::move(failing));
        PageRun r(db.connectionString());
        r.store = std::make_shared<store::StoreCallRecorder>(engines);
        r.now(kNow).randomFractions(c.fractions);
        if (c.operation == PageOperation::Dud) {
            r.session(kPlayer);
            for (const auto& [name, value] : c.form) {
                r.form(name, value);
            }
        } else {
            r.session(kVisitor).query("toname", kPlayer);
        }
        RequestRun out;
        out.outcome = r.run(c.operation);
        out.body = std::string(r.page->body());
        out.ended = r.page->ended();
        out.calls = engines->calls;
        out.sql = r.store->lines();
        return out;
    }

    // The drawing of the row as it stands now, as a visit shows it.
    std::string drawingOfStoredRow() {
        PageRun visit(db.connectionString());
        const auto outcome = visit.session(kVisitor).query("toname", kPlayer).show();
        EXPECT_TRUE(outcome.status.ok() && outcome.skipped.empty()) << skippedText(outcome);
        return std::string(visit.page->body());
    }

    Row rowNamed(const SweepCase& c, const std::string& name) {
        if (name == kBefore) {
            return {kSilver, Value::text(c.garden), c.items};
        }
        for (const auto& row : c.rows) {
            if (name == row.name) {
                return {kSilver - row.charged, Value::text(row.garden), row.items};
            }
        }
        ADD_FAILURE() << "the case names no row " << name;
        return {};
    }

    // The charge follows the change: a request that charges takes 1000 for each kept update, and
    // only when its garden or item list changed; one that does not charge never takes any.
    void expectChargeFollowsChange(const SweepCase& c, const Row& before, const Row& now) {
        const std::int64_t charged = before.silver - now.silver;
        const bool changed = !(before.garden == now.garden) || !(before.items == now.items);
        if (!c.charges) {
            EXPECT_EQ(charged, 0);
            return;
        }
        EXPECT_TRUE(charged >= 0 && charged % 1000 == 0) << charged;
        EXPECT_EQ(charged > 0, changed) << "charged " << charged;
    }

    void sweep(const SweepCase& c) {
        const std::string timer = c.operation == PageOperation::Dud ? reloadTimer() : "";
        const Row before = rowNamed(c, kBefore);

        // The run without failure: its calls, its row, its page.
        startFrom(c);
        const RequestRun clean = run(c, {});
        ASSERT_TRUE(clean.outcome.status.ok()) << clean.outcome.status.description();
        EXPECT_TRUE(clean.outcome.skipped.empty()) << skippedText(clean.outcome);
        std::vector<std::string> expectedCalls;
        for (const auto& call : c.calls) {
            expectedCalls.push_back(call.call);
        }
        ASSERT_EQ(clean.calls, expectedCalls) << joined(clean.sql);
        const Row after = storedRow();
        ASSERT_EQ(after, rowNamed(c, kAfter));
        expectChargeFollowsChange(c, before, after);
        const std::string drawingAfter = drawingOfStoredRow();
        ASSERT_GE(clean.body.size(), drawingAfter.size() + timer.size());
        ASSERT_EQ(clean.body.substr(clean.body.size() - drawingAfter.size() - timer.size()),
                  drawingAfter + timer)
            << "the page ends with the drawing of the row as left, then the timer";
        const std::string alerts =
            clean.body.substr(0, clean.body.size() - drawingAfter.size() - timer.size());

        const int n = static_cast<int>(c.calls.size());
        for (int k = 1; k <= n; ++k) {
            const CallFailure& expected = c.calls[static_cast<std::size_t>(k - 1)];
            SCOPED_TRACE("store call " + std::to_string(k) + " of " + std::to_string(n) +
                         " failing: " + expected.call);
            startFrom(c);
            const RequestRun failed = run(c, {k});

            // Every store call lies in a skip-and-go-on step: the operation succeeds.
            EXPECT_TRUE(failed.outcome.status.ok()) << failed.outcome.status.description();
            // The failure is kept for the host in the step that guards the call, and it is the only
            // database failure among the skipped steps.
            const std::string injected = FailingEngines::failureText(k, expected.call);
            int databaseFailures = 0;
            bool found = false;
            for (const auto& s : failed.outcome.skipped) {
                databaseFailures += isDatabaseFailure(s.failure) ? 1 : 0;
                if (s.failure.description == injected) {
                    found = true;
                    EXPECT_EQ(s.step, expected.step);
                    EXPECT_EQ(s.failure.code, std::string(expected.call) == "connect"
                                                  ? error::kInvalidConnection
                                                  : error::kDatabase);
                }
            }
            EXPECT_TRUE(found) << "the failure is not among the skipped steps:"
                               << skippedText(failed.outcome);
            EXPECT_EQ(databaseFailures, 1) << skippedText(failed.outcome);

            // The row.
            const Row left = storedRow();
            EXPECT_EQ(left, rowNamed(c, expected.row))
                << "expected the row " << expected.row << joined(failed.sql);
            expectChargeFollowsChange(c, before, left);

            // The page.
            switch (expected.page) {
                case Page::SilverRefusal:
                    EXPECT_EQ(failed.body, kSilverRefusal);
                    EXPECT_TRUE(failed.ended);
                    break;
                case Page::NotPlanted:
                    EXPECT_EQ(failed.body, kNotPlanted);
                    EXPECT_TRUE(failed.ended);
                    break;
                case Page::DrawsRowAsLeft: {
                    std::string drawn = alerts;
                    drawn += drawingOfStoredRow();
                    drawn += timer;
                    EXPECT_EQ(failed.body, drawn);
                    break;
                }
                case Page::DrawsNothing:
                    EXPECT_EQ(failed.body, alerts + timer);
                    break;
                case Page::AsWithoutFailure:
                    EXPECT_EQ(failed.body, clean.body);
                    break;
                case Page::AsWithoutFailureDrawnAsMember: {
                    std::string asMember = clean.body;
                    const std::string notMember = "parent.setMember(0);";
                    ASSERT_NE(asMember.find(notMember), std::string::npos);
                    asMember.replace(asMember.find(notMember), notMember.size(), "parent.setMember(1);");
                    EXPECT_EQ(failed.body, asMember);
                    break;
                }
            }
        }

        // The commit fails and so does the rollback after it: the connection is dropped inside its
        // transaction, which discards what the request did.
        ASSERT_EQ(std::string(c.calls.back().call), "commit");
        SCOPED_TRACE("the commit and the rollback after it failing");
        startFrom(c);
        const RequestRun dropped = run(c, {n, n + 1});
        EXPECT_TRUE(dropped.outcome.status.ok());
        ASSERT_EQ(dropped.calls.size(), static_cast<std::size_t>(n + 1));
        EXPECT_EQ(dropped.calls.back(), "rollback");
        EXPECT_EQ(storedRow(), before);
        EXPECT_EQ(dropped.body, clean.body);
        bool commitFailureKept = false;
        for (const auto& s : dropped.outcome.skipped) {
            commitFailureKept =
                commitFailureKept || (s.step == c.calls.back().step &&
                                      s.failure.description == FailingEngines::failureText(n, "commit"));
        }
        EXPECT_TRUE(commitFailureKept) << skippedText(dropped.outcome);
        // The engine is usable again: a request without failure after it keeps its changes.
        startFrom(c);
        EXPECT_TRUE(run(c, {}).outcome.skipped.empty());
        EXPECT_EQ(storedRow(), after);
    }
};

TEST_P(StoreFailureSweep, Reclaim) {
    sweep(kReclaim);
}
TEST_P(StoreFailureSweep, Sowing) {
    sweep(kSowing);
}
TEST_P(StoreFailureSweep, CareAnsweringNeed1) {
    sweep(care('1'));
}
TEST_P(StoreFailureSweep, CareAnsweringNeed2) {
    sweep(care('2'));
}
TEST_P(StoreFailureSweep, CareAnsweringNeed3) {
    sweep(care('3'));
}
TEST_P(StoreFailureSweep, CareAnsweringNeed4) {
    sweep(care('4'));
}
TEST_P(StoreFailureSweep, HarvestIntoAnEmptyItemList) {
    sweep(harvest("", "香芸|1;"));
}
TEST_P(StoreFailureSweep, HarvestIntoAListThatHoldsTheFlower) {
    sweep(harvest("烈焰|1;香芸|4;逸韵|2;", "烈焰|1;香芸|5;逸韵|2;"));
}
TEST_P(StoreFailureSweep, SeedCollection) {
    sweep(kSeedCollection);
}
TEST_P(StoreFailureSweep, NoAction) {
    sweep(kNoAction);
}
TEST_P(StoreFailureSweep, NoActionWithATickDue) {
    sweep(kNoActionWithTick);
}
TEST_P(StoreFailureSweep, VisitByAnotherPlayer) {
    sweep(kVisit);
}

GARDEN_ON_EACH_ENGINE(StoreFailureSweep);

}  // namespace
}  // namespace garden::testing
