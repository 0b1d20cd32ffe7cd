// The two failure regimes: whatever a guarded step throws is a failure of that step only, nothing
// thrown ever leaves an operation, and services the creator left out fail like unset objects.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "myhua/frame/resume.h"
#include "myhua/myhua.h"
#include "page_recording/page_request.h"
#include "store/engines.h"
#include "tests/support/expected_output.h"
#include "tests/support/garden_text.h"
#include "tests/support/test_database.h"

namespace garden::testing {
namespace {

struct Thrown {
    const char* what;
    void (*raise)();
    int code;
};

const Thrown kThrown[] = {
    {"a failure", [] { fail(error::kTypeMismatch, "not a number"); }, error::kTypeMismatch},
    {"out of range", [] { (void)std::vector<int>{}.at(3); }, error::kInternal},
    {"a runtime error", [] { throw std::runtime_error("broken"); }, error::kInternal},
    {"something that is no exception", [] { throw 42; }, error::kInternal},
    {"no memory", [] { throw std::bad_alloc(); }, error::kOutOfMemory},
};

TEST(SkipAndGoOn, WhateverAStepThrowsSkipsThatStepOnly) {
    for (const auto& t : kThrown) {
        std::vector<SkippedStep> skipped;
        Resume go(skipped);
        int value = 1;
        go.step("throws", [&] {
            value = 2;  // assigned before the throw: kept, as the rule says of a partly run step
            t.raise();
            value = 3;
        });
        bool next = false;
        go.step("next", [&] { next = true; });
        EXPECT_TRUE(next) << t.what;
        EXPECT_EQ(value, 2) << t.what;
        ASSERT_EQ(skipped.size(), 1u) << t.what;
        EXPECT_EQ(skipped[0].step, "throws");
        EXPECT_EQ(skipped[0].failure.code, t.code) << t.what;
    }
}

TEST(SkipAndGoOn, ATestThatThrowsAnythingHolds) {
    for (const auto& t : kThrown) {
        std::vector<SkippedStep> skipped;
        Resume go(skipped);
        EXPECT_TRUE(go.test("throws", [&] {
            t.raise();
            return false;
        })) << t.what;
        ASSERT_EQ(skipped.size(), 1u);
        EXPECT_EQ(skipped[0].failure.code, t.code) << t.what;
    }
}

TEST(StopAndReport, NothingThrownLeavesAnOperation) {
    for (const auto& t : kThrown) {
        const Status status = stopAndReport([&] { t.raise(); });
        EXPECT_FALSE(status.ok()) << t.what;
        EXPECT_EQ(status.code(), t.code) << t.what;
    }
    EXPECT_TRUE(stopAndReport([] {}).ok());
}

// A page bound to a component whose creator gave it the listed services only.
struct Bound {
    explicit Bound(ComponentServices services) : component(std::move(services)) {
        page->setApplicationValue("dova_usermdb", Value::text(db.connectionString()));
        page->setSessionValue("dova_name", Value::text("园丁"));
        db.addPlayer("园丁", 10000);
        db.setGarden("园丁", Value::text(gardenText("2", "2026-12-12 09:00:00", {{3, "5;1;0"}})));
        EXPECT_TRUE(component.OnStartPage(page).ok());
    }
    bool skippedWithCode(int code) const {
        for (const auto& s : component.skippedSteps()) {
            if (s.failure.code == code) {
                return true;
            }
        }
        return false;
    }
    TestDatabase db;
    std::shared_ptr<page_recording::RecordedPage> page = std::make_shared<page_recording::RecordedPage>();
    myhua component;
};

TEST(ServicesLeftOut, AComponentWithoutAStoreFailsItsConnectionStepAsAnUnsetObject) {
    Bound dud(ComponentServices{});
    EXPECT_TRUE(dud.component.dud().ok());
    EXPECT_TRUE(dud.skippedWithCode(error::kObjectNotSet));
    EXPECT_EQ(dud.page->body(),
              "<script language=javascript>{alert('提示：您的银两不够1000两无法操作！');}</script>");
    EXPECT_EQ(dud.db.player("园丁").silver, Value::integer(10000));

    Bound show(ComponentServices{});
    show.page->addQueryField("toname", "园丁");
    EXPECT_TRUE(show.component.show().ok());
    EXPECT_TRUE(show.skippedWithCode(error::kObjectNotSet));
    EXPECT_NE(show.page->body().find("并没有种花"), std::string::npos);
}

TEST(ServicesLeftOut, AComponentWithoutClockOrRandomSkipsWhatNeedsThemAndStillDraws) {
    ComponentServices services;
    services.store = std::make_shared<store::GardenStoreEngines>();
    services.clock.reset();
    services.random.reset();
    Bound bound(services);
    bound.page->addFormField("actid", "7");
    bound.page->addFormField("flowerid", "0");
    EXPECT_TRUE(bound.component.dud().ok());
    EXPECT_TRUE(bound.skippedWithCode(error::kObjectNotSet));
    // Sowing needs the clock, the tick needs both: the garden stays as it was, and is drawn.
    EXPECT_EQ(bound.db.player("园丁").garden.toText(),
              gardenText("2", "2026-12-12 09:00:00", {{3, "5;1;0"}}));
    EXPECT_EQ(bound.page->body(), expectedDrawing("2", 0, {{3, "5,1,0"}}) + reloadTimer());
}

}  // namespace
}  // namespace garden::testing
