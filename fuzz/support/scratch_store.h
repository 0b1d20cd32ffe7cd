#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "myhua/frame/random_source.h"
#include "myhua/frame/store_engine.h"
#include "store/engines.h"
#include "store/forwarding_engines.h"

namespace garden::fuzzing {

// A real SQLite file in its own temporary folder, with the player and account tables; removed
// when the process ends normally. One per fuzz target: every input resets the rows it needs.
class ScratchDatabase {
  public:
    ScratchDatabase();
    ~ScratchDatabase();
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;

    const std::string& path() const { return path_; }
    std::string connectionString() const { return "sqlite:" + path_; }
    store::PlayerAdmin& admin() { return *admin_; }

    // Runs SQL directly on the file; aborts with the engine's message when it fails.
    void exec(const std::string& sql);
    // A player's row exactly as stored: each column's storage class and bytes, or "" when the
    // player has no row.
    std::string rawRow(std::string_view name);

  private:
    std::filesystem::path folder_;
    std::string path_;
    std::unique_ptr<store::PlayerAdmin> admin_;
};

// The real engines, counting what reaches the file: updates that charge 1000 silver, counted once
// their transaction commits. A statement that fails is not counted.
class CountingEngines final : public store::ForwardingEngines {
  public:
    CountingEngines() : ForwardingEngines(std::make_shared<store::GardenStoreEngines>()) {}
    std::unique_ptr<EngineConnection> connect(std::string_view connectionString) override;

    // Charged updates executed in the open transaction, and those committed.
    int pendingCharges = 0;
    int committedCharges = 0;
    // Statements executed outside a transaction commit by themselves.
    bool inTransaction = false;
};

// Gives fractions from a list in turn, then repeats the last one (0 for an empty list).
class ListedRandom final : public RandomSource {
  public:
    explicit ListedRandom(std::vector<double> fractions) : fractions_(std::move(fractions)) {}
    double nextFraction() override;

  private:
    std::vector<double> fractions_;
    std::size_t next_ = 0;
};

// Stops the process with a message naming the broken expectation; libFuzzer saves the input.
[[noreturn]] void broken(const std::string& what);

}  // namespace garden::fuzzing
