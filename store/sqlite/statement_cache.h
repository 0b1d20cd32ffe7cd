#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/literal_lifting.h"
#include "store/sqlite/sqlite_database.h"

namespace garden::store {

// The prepared statements of one connection, kept between requests. A SQL text is looked up by
// its shape, the text with its quoted literals lifted out into parameters (literal_lifting.h),
// so every player's select is one statement prepared once and the literals are bound to it;
// the text itself is never changed. A text that cannot be lifted, or whose shape SQLite does not
// take as the text was meant, is prepared afresh as it is, exactly as without the cache.
// The fixed texts of transactions and savepoints are kept the same way. One thread at a time,
// like the connection.
class StatementCache {
  public:
    explicit StatementCache(SqliteDatabase& db, std::size_t capacity = kDefaultCapacity)
        : db_(db), capacity_(capacity) {}
    ~StatementCache();
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    // The statement for `sql`, its literals bound, ready to step. `sql` must outlive it.
    SqliteStatement statementFor(std::string_view sql);
    // The statement for a fixed text with parameters of its own ("... WHERE id_hash = ?"),
    // prepared once, unbound. `sql` must outlive it.
    SqliteStatement kept(std::string_view sql);
    // Runs a fixed text that returns nothing (BEGIN IMMEDIATE, COMMIT, SAVEPOINT ...), prepared
    // once; fails as SqliteDatabase::run does.
    void run(const char* sql);

    // Statements kept, for tests.
    std::size_t size() const { return entries_.size(); }

    static constexpr std::size_t kDefaultCapacity = 32;

  private:
    struct Entry {
        std::string shape;
        sqlite3_stmt* statement;  // null: the shape is not to be used, texts of it are prepared as they are
        std::uint64_t lastUse;
    };
    Entry* find(std::string_view shape);
    Entry& add(std::string shape, sqlite3_stmt* statement);
    // The shape prepared, or null when SQLite refuses it or it would not answer as the text does.
    sqlite3_stmt* prepareShape(const std::string& shape, std::size_t literals);

    SqliteDatabase& db_;
    std::size_t capacity_;
    std::vector<Entry> entries_;
    std::uint64_t uses_ = 0;
    LiftedSql lifted_;  // reused for every text
};

}  // namespace garden::store
