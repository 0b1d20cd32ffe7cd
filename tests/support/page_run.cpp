#include "tests/support/page_run.h"

#include <gtest/gtest.h>

#include "store/engines.h"

namespace garden::testing {

double ScriptedRandom::nextFraction() {
    const std::size_t i = std::min(static_cast<std::size_t>(draws), fractions_.size() - 1);
    ++draws;
    return fractions_[i];
}

PageRun::PageRun(std::string connectionString)
    : failingStatements(std::make_shared<FailingStatements>(std::make_shared<store::GardenStoreEngines>())),
      store(std::make_shared<store::StoreCallRecorder>(failingStatements)),
      clock(std::make_shared<SetClock>(*parseTickTime("2026-12-12 10:00:00"))) {
    page->setApplicationValue("dova_usermdb", Value::text(std::move(connectionString)));
}

PageRun& PageRun::session(std::string name) {
    page->setSessionValue("dova_name", Value::text(std::move(name)));
    return *this;
}

PageRun& PageRun::form(std::string key, std::string value) {
    page->addFormField(std::move(key), std::move(value));
    return *this;
}

PageRun& PageRun::query(std::string key, std::string value) {
    page->addQueryField(std::move(key), std::move(value));
    return *this;
}

PageRun& PageRun::now(const std::string& time) {
    auto t = parseTickTime(time);
    EXPECT_TRUE(t) << time;
    clock->set(*t);
    return *this;
}

PageRun& PageRun::randomFractions(std::vector<double> fractions) {
    random = std::make_shared<ScriptedRandom>(std::move(fractions));
    return *this;
}

page_recording::PageOutcome PageRun::run(page_recording::PageOperation operation) {
    ComponentServices services{store, clock, random};
    return page_recording::runPage(services, page, operation);
}

}  // namespace garden::testing
