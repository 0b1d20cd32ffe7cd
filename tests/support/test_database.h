#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "store/engines.h"
#include "store/player_admin.h"

namespace garden::testing {

// A real SQLite file in a fresh temporary folder, with the player table created; removed at the end.
class TestDatabase {
  public:
    TestDatabase();
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    const std::string& path() const { return path_; }
    std::string connectionString() const { return "sqlite:" + path_; }

    void addPlayer(const std::string& name, std::int64_t silver = 5000, bool member = false,
                   std::int64_t level = 0);
    void setGarden(const std::string& name, const Value& garden);
    void setItems(const std::string& name, const Value& items);
    store::PlayerRow player(const std::string& name);
    // Runs SQL as other software would, e.g. to store rows of unusual shape.
    void exec(const std::string& sql);

  private:
    std::filesystem::path folder_;
    std::string path_;
    std::unique_ptr<store::PlayerAdmin> admin_;
};

}  // namespace garden::testing
