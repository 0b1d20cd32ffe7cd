#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace garden::bench {

// The garden text every benchmark player starts with: three seeds, the tick time 10:00:00 and
// every bed holding a growing flower of kind 1 that asks for need 2, so a care action (actid 2)
// on any bed is answered.
std::string benchGarden();

// The player `player<i>`'s name.
std::string benchPlayerName(long long i);

// A database of `players` players (player0, player1, ...), each with the silver for a long run
// and benchGarden(), made in one statement: a SQLite file or a database of a PostgreSQL server.
// A kept database that holds the same number of players is used as it is (large tables take a
// while to build).
class BenchDatabase {
  public:
    // A fresh SQLite file in a temporary folder, removed at the end.
    static std::unique_ptr<BenchDatabase> sqlite(long long players);
    // The SQLite file at `path`, made when missing or of another size, and kept.
    static std::unique_ptr<BenchDatabase> keptSqlite(long long players, const std::filesystem::path& path);
    // The database garden_bench_<players> of the PostgreSQL server that the libpq URI `server`
    // reaches, made when missing or of another size, and kept.
    static std::unique_ptr<BenchDatabase> keptPostgres(long long players, const std::string& server);

    ~BenchDatabase();
    BenchDatabase(const BenchDatabase&) = delete;
    BenchDatabase& operator=(const BenchDatabase&) = delete;

    // What the component's application value dova_usermdb holds for it.
    const std::string& connectionString() const { return connectionString_; }
    long long players() const { return players_; }
    // Gives players [0, count) benchGarden() again, so care actions find needs to answer.
    void resetGardens(long long count);

  private:
    enum class Engine { Sqlite, Postgres };
    BenchDatabase(Engine engine, std::string connectionString, long long players)
        : engine_(engine), connectionString_(std::move(connectionString)), players_(players) {}
    long long playerCount();
    void build();

    Engine engine_;
    std::string connectionString_;
    long long players_;
    std::filesystem::path folder_;  // removed at the end when not empty
};

}  // namespace garden::bench
