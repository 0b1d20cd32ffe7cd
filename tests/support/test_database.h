#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "store/engines.h"
#include "store/player_admin.h"

namespace garden::testing {

class PostgresScratchDatabase;

enum class EngineKind { Sqlite, Postgres };

// The engines the road tests run on, and their names in test names.
inline constexpr EngineKind kEngineKinds[] = {EngineKind::Sqlite, EngineKind::Postgres};
std::string engineKindName(const ::testing::TestParamInfo<EngineKind>& info);
inline void PrintTo(EngineKind kind, std::ostream* out) {
    *out << (kind == EngineKind::Sqlite ? "SQLite" : "PostgreSQL");
}

// A real database with the player table created, removed at the end: by default a SQLite file in
// a fresh temporary folder; for PostgreSQL a fresh database on the test server. Without a test
// server a PostgreSQL one stays unusable: the test skips or fails first (GARDEN_NEED_POSTGRES).
class TestDatabase {
  public:
    explicit TestDatabase(EngineKind kind = EngineKind::Sqlite);
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    EngineKind kind() const { return kind_; }
    // The SQLite file (SQLite only).
    const std::string& path() const { return path_; }
    std::string connectionString() const;

    void addPlayer(const std::string& name, std::int64_t silver = 5000, bool member = false,
                   std::int64_t level = 0);
    void setGarden(const std::string& name, const Value& garden);
    void setItems(const std::string& name, const Value& items);
    store::PlayerRow player(const std::string& name);
    // Runs SQL as other software would, e.g. to store rows of unusual shape.
    void exec(const std::string& sql);

  private:
    EngineKind kind_;
    std::unique_ptr<PostgresScratchDatabase> postgres_;
    std::filesystem::path folder_;
    std::string path_;
    std::unique_ptr<store::PlayerAdmin> admin_;
};

}  // namespace garden::testing
