#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "myhua/frame/value.h"

namespace garden::store {

// One SQLite database handle, set up the way every part of the system uses it: WAL journal, the
// process's durability (sqlite_durability.h), a busy timeout, one thread at a time. Errors become
// Failures that say what to do.
class SqliteDatabase {
  public:
    SqliteDatabase(const std::string& path, bool create);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    sqlite3* handle() { return db_; }
    const std::string& path() const { return path_; }
    // Runs statements that return nothing worth reading.
    void run(const char* sql);
    [[noreturn]] void failWith(std::string_view what);

    // Whether the handle is in a writer's batch (sqlite_writer.h): its users' transactions are then
    // savepoints of the batch's one transaction, and the batch's commit keeps them.
    bool inBatch() const { return inBatch_; }
    void setInBatch(bool inBatch) { inBatch_ = inBatch; }
    // Whether a transaction is open on the handle.
    bool inTransaction() { return sqlite3_get_autocommit(db_) == 0; }

    static constexpr int kBusyTimeoutMs = 10000;

  private:
    // Fails with a permission problem when the last error came from one (sqlite_file_access.h).
    void failOnPermissions();
    sqlite3* db_ = nullptr;
    std::string path_;
    bool inBatch_ = false;
};

// One prepared statement. A text holding more than one statement is refused.
class SqliteStatement {
  public:
    SqliteStatement(SqliteDatabase& db, std::string_view sql);
    // A statement its owner keeps prepared (statement_cache.h), standing for the text `sql`,
    // which must outlive this: it is reset and its bindings cleared at the end, never finalized,
    // and failures name `sql`.
    SqliteStatement(SqliteDatabase& db, sqlite3_stmt* kept, std::string_view sql)
        : db_(db), stmt_(kept), kept_(true), text_(sql) {}
    ~SqliteStatement();
    SqliteStatement(SqliteStatement&& other) noexcept
        : db_(other.db_), stmt_(other.stmt_), kept_(other.kept_), text_(other.text_) {
        other.stmt_ = nullptr;
    }
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;
    SqliteStatement& operator=(SqliteStatement&&) = delete;

    void bind(int index, std::string_view text);
    void bind(int index, std::int64_t n);
    void bind(int index, const Value& v);
    // One step: true while it gives a row.
    bool step();
    // Back to the start, the bindings cleared, to be bound and stepped again.
    void reset();
    int columnCount();
    std::string columnName(int i);
    // A column of the current row, yes/no columns (declared BOOLEAN) read as yes/no.
    Value column(int i);

  private:
    SqliteDatabase& db_;
    sqlite3_stmt* stmt_ = nullptr;
    bool kept_ = false;
    std::string_view text_;
};

}  // namespace garden::store
