#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "page_recording/page_request.h"
#include "store/store_call_recorder.h"
#include "tests/support/failing_statements.h"

namespace garden::testing {

// Gives fractions from a list, then repeats the last one.
class ScriptedRandom final : public RandomSource {
  public:
    explicit ScriptedRandom(std::vector<double> fractions) : fractions_(std::move(fractions)) {}
    double nextFraction() override;
    int draws = 0;

  private:
    std::vector<double> fractions_;
};

// One page request against a real database, with a set clock and random source, the store calls
// recorded, and the statement texts listed in failingStatements->texts failing as a database
// error would.
struct PageRun {
    explicit PageRun(std::string connectionString);

    PageRun& session(std::string name);
    PageRun& form(std::string key, std::string value);
    PageRun& query(std::string key, std::string value);
    PageRun& now(const std::string& time);
    PageRun& randomFractions(std::vector<double> fractions);

    page_recording::PageOutcome run(page_recording::PageOperation operation);
    page_recording::PageOutcome dud() { return run(page_recording::PageOperation::Dud); }
    page_recording::PageOutcome show() { return run(page_recording::PageOperation::Show); }

    std::shared_ptr<page_recording::RecordedPage> page = std::make_shared<page_recording::RecordedPage>();
    std::shared_ptr<FailingStatements> failingStatements;
    std::shared_ptr<store::StoreCallRecorder> store;
    std::shared_ptr<SetClock> clock;
    std::shared_ptr<ScriptedRandom> random = std::make_shared<ScriptedRandom>(std::vector<double>{0.0});
};

// Runs dud on every page at the same moment, each on a thread of its own started together, and
// returns their outcomes in the pages' order: a race of one player's requests.
std::vector<page_recording::PageOutcome> dudAllAtOnce(const std::vector<std::unique_ptr<PageRun>>& runs);

}  // namespace garden::testing
