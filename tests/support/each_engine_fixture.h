#pragma once

#include <gtest/gtest.h>

#include "tests/support/postgres_server.h"
#include "tests/support/test_database.h"

namespace garden::testing {

// A test that runs once on each engine (kEngineKinds), on a fresh database `db` of that engine.
// A SetUp of a subclass calls this one first and returns when the test is skipped or failed.
class EachEngineTest : public ::testing::TestWithParam<EngineKind> {
  protected:
    void SetUp() override {
        if (GetParam() == EngineKind::Postgres) {
            GARDEN_NEED_POSTGRES();
        }
    }
    bool passedOver() const { return IsSkipped() || HasFatalFailure(); }

    TestDatabase db{GetParam()};
};

// Runs the tests of a fixture derived from EachEngineTest on each engine.
#define GARDEN_ON_EACH_ENGINE(Fixture)                                                               \
    INSTANTIATE_TEST_SUITE_P(Engines, Fixture, ::testing::ValuesIn(::garden::testing::kEngineKinds), \
                             ::garden::testing::engineKindName)

}  // namespace garden::testing
