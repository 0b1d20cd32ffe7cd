#pragma once

#include <filesystem>
#include <string>

namespace garden::bench {

// The garden text every benchmark player starts with: three seeds, the tick time 10:00:00 and
// every bed holding a growing flower of kind 1 that asks for need 2, so a care action (actid 2)
// on any bed is answered.
std::string benchGarden();

// The player `player<i>`'s name.
std::string benchPlayerName(long long i);

// A SQLite file of `players` players (player0, player1, ...), each with the silver for a long
// run and benchGarden(). Made in one statement; a file at `cachedPath` that holds the same
// number of players is used as it is (large tables take a while to build).
class BenchDatabase {
  public:
    // A fresh file in a temporary folder, removed at the end.
    explicit BenchDatabase(long long players);
    // The file at cachedPath, made when missing or of another size, and kept.
    BenchDatabase(long long players, const std::filesystem::path& cachedPath);
    ~BenchDatabase();
    BenchDatabase(const BenchDatabase&) = delete;
    BenchDatabase& operator=(const BenchDatabase&) = delete;

    const std::string& path() const { return path_; }
    long long players() const { return players_; }
    // Gives players [0, count) benchGarden() again, so care actions find needs to answer.
    void resetGardens(long long count);

  private:
    void build();
    std::filesystem::path folder_;  // removed at the end when not empty
    std::string path_;
    long long players_;
};

}  // namespace garden::bench
