/*
 * Sets up and runs one page request against a real database, with a set clock, scripted random
 * fractions, and every store call passing through a recorder layered over FailingStatements. The
 * builder methods change the page, clock and random source that run then hands to the page runner
 * together, so a builder call affects only runs made after it.
 */
#include "tests/support/page_run.h"

#include <thread>

#include <latch>

#include <gtest/gtest.h>

#include "store/engines.h"

namespace garden::testing {

double ScriptedRandom::nextFraction() {
    // The index stops at the last fraction: with {0.2, 0.7} the draws give 0.2, 0.7, 0.7 and so
    // on.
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
    // A new source replaces the old one together with its draw count.
    random = std::make_shared<ScriptedRandom>(std::move(fractions));
    return *this;
}

page_recording::PageOutcome PageRun::run(page_recording::PageOperation operation) {
    ComponentServices services{store, clock, random};
    return page_recording::runPage(services, page, operation);
}

std::vector<page_recording::PageOutcome> dudAllAtOnce(const std::vector<std::unique_ptr<PageRun>>& runs) {
    // Every thread waits at the latch until all have arrived, so the requests start as close
    // together as the threads allow.
    std::latch start(static_cast<std::ptrdiff_t>(runs.size()));
    std::vector<page_recording::PageOutcome> outcomes(runs.size());
    std::vector<std::thread> threads;
    threads.reserve(runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            outcomes[i] = runs[i]->dud();
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    return outcomes;
}

}  // namespace garden::testing
