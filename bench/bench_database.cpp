#include "bench/bench_database.h"

#include <sqlite3.h>
#include <unistd.h>

#include <iostream>
#include <stdexcept>

#include "store/engines.h"

namespace garden::bench {

namespace {

class RawDatabase {
  public:
    explicit RawDatabase(const std::string& path) {
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) {
            throw std::runtime_error("cannot open " + path + ": " + sqlite3_errmsg(db_));
        }
        sqlite3_busy_timeout(db_, 10000);
    }
    ~RawDatabase() { sqlite3_close(db_); }
    RawDatabase(const RawDatabase&) = delete;
    RawDatabase& operator=(const RawDatabase&) = delete;

    void run(const std::string& sql) {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            std::string text = message != nullptr ? message : "";
            sqlite3_free(message);
            throw std::runtime_error(sql.substr(0, 200) + ": " + text);
        }
    }
    long long count(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        long long n = -1;
        if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            n = sqlite3_column_int64(statement, 0);
        }
        sqlite3_finalize(statement);
        return n;
    }

  private:
    sqlite3* db_ = nullptr;
};

}  // namespace

std::string benchGarden() {
    std::string text = "3|2026-12-12 10:00:00|";
    for (int bed = 0; bed < 25; ++bed) {
        text += "50;1;2|";
    }
    return text;
}

std::string benchPlayerName(long long i) {
    return "player" + std::to_string(i);
}

BenchDatabase::BenchDatabase(long long players) : players_(players) {
    folder_ = std::filesystem::temp_directory_path() /
              ("garden-bench-" + std::to_string(::getpid()) + "-" + std::to_string(players));
    std::filesystem::create_directories(folder_);
    path_ = (folder_ / "players.db").string();
    build();
}

BenchDatabase::BenchDatabase(long long players, const std::filesystem::path& cachedPath)
    : path_(cachedPath.string()), players_(players) {
    if (std::filesystem::exists(cachedPath)) {
        RawDatabase db(path_);
        if (db.count("select count(*) from 用户") == players) {
            return;
        }
    }
    std::filesystem::remove(cachedPath);
    std::cerr << "Making " << path_ << " with " << players << " players (kept for later runs)...\n";
    build();
    std::cerr << "  done\n";
}

BenchDatabase::~BenchDatabase() {
    if (!folder_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
}

void BenchDatabase::build() {
    // The table as the engine makes it, then every player in one statement.
    store::openPlayerAdmin(path_, true)->createTables();
    RawDatabase db(path_);
    db.run("PRAGMA journal_mode=WAL");
    db.run(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < " +
        std::to_string(players_) +
        ") INSERT INTO 用户 (姓名, 银两, 会员, 会员等级, hua) SELECT 'player' || i, 1000000000000, 0, 0, '" +
        benchGarden() + "' FROM n");
}

void BenchDatabase::resetGardens(long long count) {
    RawDatabase db(path_);
    // Players named player0 .. player<count-1>: their rowids follow the insertion order.
    db.run("UPDATE 用户 SET hua = '" + benchGarden() +
           "', 银两 = 1000000000000 WHERE rowid <= " + std::to_string(count));
}

}  // namespace garden::bench
