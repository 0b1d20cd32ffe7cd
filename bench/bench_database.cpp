/*
 * Builds benchmark databases of a given number of players, all with the same garden text. They
 * live in SQLite, either in a temporary folder or a kept file, or in a kept PostgreSQL database
 * named by player count. The tables come from the store's own createTables and the players from
 * one bulk insert. playerCount decides whether a kept database can be reused, and resetGardens
 * restores the garden and money of the first players between runs.
 */
#include "bench/bench_database.h"

#include <sqlite3.h>
#include <unistd.h>

#include <iostream>
#include <stdexcept>

#include "myhua/frame/failure.h"
#include "store/engines.h"
#include "store/postgres/postgres_connection.h"

namespace garden::bench {

namespace {

// Owns one sqlite3 handle for statements the store does not offer; it cannot be copied, so the
// handle is closed once.
class RawDatabase {
  public:
    explicit RawDatabase(const std::string& path) {
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) {
            throw std::runtime_error("cannot open " + path + ": " + sqlite3_errmsg(db_));
        }
        // A locked database is retried for up to 10 s before a statement fails.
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
            // The error starts with at most 200 characters of the SQL, so a bulk statement does
            // not flood the message.
            throw std::runtime_error(sql.substr(0, 200) + ": " + text);
        }
    }
    long long count(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        // The result stays -1 when preparing fails or no row comes back.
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
    // Every player gets this same text, with the bed field repeated 25 times.
    std::string text = "3|2026-12-12 10:00:00|";
    for (int bed = 0; bed < 25; ++bed) {
        text += "50;1;2|";
    }
    return text;
}

std::string benchPlayerName(long long i) {
    return "player" + std::to_string(i);
}

std::unique_ptr<BenchDatabase> BenchDatabase::sqlite(long long players) {
    // The folder is named by process id and player count, so parallel runs and sizes use separate
    // folders.
    const auto folder = std::filesystem::temp_directory_path() /
                        ("garden-bench-" + std::to_string(::getpid()) + "-" + std::to_string(players));
    std::filesystem::create_directories(folder);
    std::unique_ptr<BenchDatabase> database(
        new BenchDatabase(Engine::Sqlite, (folder / "players.db").string(), players));
    database->folder_ = folder;
    database->build();
    return database;
}

std::unique_ptr<BenchDatabase> BenchDatabase::keptSqlite(long long players,
                                                         const std::filesystem::path& path) {
    std::unique_ptr<BenchDatabase> database(new BenchDatabase(Engine::Sqlite, path.string(), players));
    // A kept file is reused only if it holds exactly this many players. playerCount gives -1 with
    // no table, so a half-made file is removed and rebuilt.
    if (std::filesystem::exists(path) && database->playerCount() == players) {
        return database;
    }
    std::filesystem::remove(path);
    std::cerr << "Making " << path.string() << " with " << players << " players (kept for later runs)...\n";
    database->build();
    std::cerr << "  done\n";
    return database;
}

std::unique_ptr<BenchDatabase> BenchDatabase::keptPostgres(long long players, const std::string& server) {
    const std::string name = "garden_bench_" + std::to_string(players);
    // A dbname in the query of a libpq URI names the database in place of the URI's path.
    const std::string connectionString =
        server + (server.find('?') == std::string::npos ? "?" : "&") + "dbname=" + name;
    std::unique_ptr<BenchDatabase> database(new BenchDatabase(Engine::Postgres, connectionString, players));
    store::PostgresDatabase admin(server);
    const auto found = admin.run("SELECT 1 FROM pg_database WHERE datname = $1", {name});
    // Rebuilds when the database is missing or holds another count, dropping an existing one
    // first.
    if (PQntuples(found.get()) == 0 || database->playerCount() != players) {
        if (PQntuples(found.get()) == 1) {
            admin.run("DROP DATABASE " + name);
        }
        admin.run("CREATE DATABASE " + name);
        std::cerr << "Making the PostgreSQL database " << name << " with " << players
                  << " players (kept for later runs on this server)...\n";
        database->build();
        std::cerr << "  done\n";
    }
    // The table and its index in the server's buffers, as on a server that has run for a while.
    store::PostgresDatabase db(connectionString);
    // pg_prewarm needs its extension; IF NOT EXISTS lets repeated runs pass.
    db.run("CREATE EXTENSION IF NOT EXISTS pg_prewarm");
    db.run(
        "SELECT pg_prewarm(c.oid::regclass) FROM pg_class c WHERE c.oid = '用户'::regclass "
        "OR c.oid IN (SELECT indexrelid FROM pg_index WHERE indrelid = '用户'::regclass)");
    return database;
}

// Only sqlite() sets folder_, so kept files and PostgreSQL databases outlive the object.
BenchDatabase::~BenchDatabase() {
    if (!folder_.empty()) {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing.
        std::filesystem::remove_all(folder_, ec);
    }
}

long long BenchDatabase::playerCount() {
    try {
        return store::openPlayerAdmin(connectionString_, false)->playerCount();
    } catch (const Failure&) {
        return -1;  // no table yet
    }
}

void BenchDatabase::build() {
    // The table as the engine makes it, then every player in one statement.
    store::openPlayerAdmin(connectionString_, true)->createTables();
    // Players are numbered 0 to players − 1: 1000 players gives player0 to player999, the names
    // benchPlayerName makes.
    const std::string last = std::to_string(players_ - 1);
    if (engine_ == Engine::Sqlite) {
        RawDatabase db(connectionString_);
        // WAL mode is set before the bulk insert.
        db.run("PRAGMA journal_mode=WAL");
        // A recursive CTE counts i from 0 to last, and each row is named 'player' || i.
        db.run("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " + last +
               ") INSERT INTO 用户 (姓名, 银两, 会员, 会员等级, hua) SELECT 'player' || i, 1000000000000, 0, "
               "0, '" +
               benchGarden() + "' FROM n");
    } else {
        store::PostgresDatabase db(connectionString_);
        db.run(
            "INSERT INTO 用户 (姓名, 银两, 会员, 会员等级, hua) SELECT 'player' || i, 1000000000000, false, "
            "0, '" +
            benchGarden() + "' FROM generate_series(0, " + last + ") AS i");
        // VACUUM ANALYZE after the insert gives the planner statistics for the full table.
        db.run("VACUUM ANALYZE 用户");
    }
}

void BenchDatabase::resetGardens(long long count) {
    // Only the names player0 to player(count − 1) are reset; other rows keep what a run left.
    const std::string reset = "UPDATE 用户 SET hua = '" + benchGarden() + "', 银两 = 1000000000000 WHERE ";
    if (engine_ == Engine::Sqlite) {
        RawDatabase(connectionString_)
            .run(reset +
                 "姓名 IN (WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                 std::to_string(count - 1) + ") SELECT 'player' || i FROM n)");
    } else {
        store::PostgresDatabase(connectionString_)
            .run(reset + "姓名 IN (SELECT 'player' || i FROM generate_series(0, " +
                 std::to_string(count - 1) + ") AS i)");
    }
}

}  // namespace garden::bench
