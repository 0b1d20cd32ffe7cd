/*
 * Runs the SQLite floor over one connection, opened in WAL mode with the same synchronous setting
 * as the component's connections. add() passes a request's calls through floorStatements and keeps
 * them as steps whose statements are prepared once and cached by their shape text, so requests
 * with the same shape share one sqlite3_stmt. run() binds and steps a request's steps in order and
 * resets each statement after use. run needs an index that add returned. The destructor finalizes
 * every cached statement before it closes the connection.
 */
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <map>
#include <stdexcept>

#include "bench/sql_floor.h"
#include "store/sqlite/sqlite_durability.h"

namespace garden::bench {

namespace {

class SqliteFloor final : public SqlFloor {
  public:
    explicit SqliteFloor(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
            SQLITE_OK) {
            throw std::runtime_error("cannot open " + path);
        }
        // A step that meets a lock held by another connection is retried for up to 10000 ms before
        // it fails with SQLITE_BUSY.
        sqlite3_busy_timeout(db_, 10000);
        exec("PRAGMA journal_mode=WAL");
        // The floor syncs as the component's connections do.
        exec(store::sqliteDurability() == store::Durability::Full ? "PRAGMA synchronous=FULL"
                                                                  : "PRAGMA synchronous=NORMAL");
    }
    ~SqliteFloor() override {
        for (auto& [shape, statement] : statements_) {
            sqlite3_finalize(statement);
        }
        sqlite3_close_v2(db_);
    }
    SqliteFloor(const SqliteFloor&) = delete;
    SqliteFloor& operator=(const SqliteFloor&) = delete;

    std::size_t add(const std::vector<StoreCall>& calls) override {
        // BEGIN IMMEDIATE takes the write lock when a write transaction starts. Selects are left
        // without FOR UPDATE, which SQLite does not accept.
        static constexpr FloorDialect kSqlite{"BEGIN DEFERRED", "BEGIN IMMEDIATE",
                                              store::Placeholders::Question, false};
        std::vector<Step> steps;
        for (auto& statement : floorStatements(calls, kSqlite)) {
            steps.push_back(
                {prepareShape(statement.shape), std::move(statement.literals), statement.isSelect});
        }
        requests_.push_back(std::move(steps));
        return requests_.size() - 1;
    }

    void run(std::size_t request) override {
        for (const auto& step : requests_[request]) {
            // SQLite numbers parameters from 1, and the literals are bound in the order their
            // placeholders appear in the shape. SQLITE_TRANSIENT makes SQLite copy each text.
            int index = 1;
            for (const auto& literal : step.literals) {
                sqlite3_bind_text(step.statement, index++, literal.data(), static_cast<int>(literal.size()),
                                  SQLITE_TRANSIENT);
            }
            int rc = sqlite3_step(step.statement);
            // Only the first row of a select is read, every column of it; integers as int64 and
            // anything else as text with its byte count. rc is then set to SQLITE_DONE, so later
            // rows are never stepped. DoNotOptimize keeps the reads from being dropped by the
            // compiler.
            if (step.isSelect && rc == SQLITE_ROW) {
                const int columns = sqlite3_column_count(step.statement);
                for (int i = 0; i < columns; ++i) {
                    if (sqlite3_column_type(step.statement, i) == SQLITE_INTEGER) {
                        benchmark::DoNotOptimize(sqlite3_column_int64(step.statement, i));
                    } else {
                        benchmark::DoNotOptimize(sqlite3_column_text(step.statement, i));
                        benchmark::DoNotOptimize(sqlite3_column_bytes(step.statement, i));
                    }
                }
                rc = SQLITE_DONE;
            }
            // Any rows an execute gives are stepped through to the end, so that it runs to
            // completion.
            while (rc == SQLITE_ROW) {
                rc = sqlite3_step(step.statement);
            }
            if (rc != SQLITE_DONE) {
                throw std::runtime_error(std::string("the floor's statement failed: ") + sqlite3_errmsg(db_));
            }
            // Resetting lets the shared statement start again at its next use. Bindings stay until
            // that use binds its own literals over them.
            sqlite3_reset(step.statement);
        }
    }

  private:
    struct Step {
        sqlite3_stmt* statement;
        std::vector<std::string> literals;
        bool isSelect;
    };

    void exec(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
            throw std::runtime_error(std::string(sql) + ": " + sqlite3_errmsg(db_));
        }
    }

    // The cache is keyed by the full shape text, so each distinct shape is prepared once no matter
    // how many requests send it.
    sqlite3_stmt* prepareShape(const std::string& shape) {
        auto it = statements_.find(shape);
        if (it != statements_.end()) {
            return it->second;
        }
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v3(db_, shape.c_str(), static_cast<int>(shape.size()), SQLITE_PREPARE_PERSISTENT,
                               &statement, nullptr) != SQLITE_OK) {
            throw std::runtime_error("cannot prepare " + shape + ": " + sqlite3_errmsg(db_));
        }
        statements_.emplace(shape, statement);
        return statement;
    }

    sqlite3* db_ = nullptr;
    std::map<std::string, sqlite3_stmt*> statements_;
    // Indexed by the number add returned; each inner vector is one request's steps in sending
    // order.
    std::vector<std::vector<Step>> requests_;
};

}  // namespace

std::unique_ptr<SqlFloor> sqliteFloor(const std::string& path) {
    return std::make_unique<SqliteFloor>(path);
}

}  // namespace garden::bench
