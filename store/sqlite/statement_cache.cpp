/*
 * Keeps one connection's prepared statements in a small vector, keyed by the text or by its lifted
 * shape, and drops the least recently used entry once the vector is full. statementFor lifts
 * literals into the reused lifted_, then looks up or prepares the shape and binds the literals in
 * order; kept and run cache fixed texts the same way. Any text the cache cannot serve is handed to
 * SqliteStatement to prepare as given. A shape SQLite refuses is stored as a null entry, so it is
 * not prepared again while that entry stays.
 */
#include "store/sqlite/statement_cache.h"

#include <algorithm>
#include <cstring>

#include "myhua/frame/ascii.h"
#include "myhua/frame/failure.h"

namespace garden::store {

namespace {

// `tail` is what prepare left unread: a shape counts only if nothing but blanks and semicolons
// follows its first statement.
bool onlyBlanksAndSemicolons(const char* tail) {
    return ascii::onlySpaceOr(tail, ';');
}

}  // namespace

StatementCache::~StatementCache() {
    for (auto& entry : entries_) {
        sqlite3_finalize(entry.statement);
    }
}

// A linear search; a hit takes the next use number, which makes that entry the newest.
StatementCache::Entry* StatementCache::find(std::string_view shape) {
    for (auto& entry : entries_) {
        if (entry.shape == shape) {
            entry.lastUse = ++uses_;
            return &entry;
        }
    }
    return nullptr;
}

StatementCache::Entry& StatementCache::add(std::string shape, sqlite3_stmt* statement) {
    // The bound is at least 2, so the entry with the highest use number always survives. With
    // capacity 0 and entries A (use 1) and B (use 2), adding C evicts A and keeps B.
    if (entries_.size() >= std::max<std::size_t>(capacity_, 2)) {
        // The statement used longest ago goes; the one handed out last is never it.
        auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                       [](const Entry& a, const Entry& b) { return a.lastUse < b.lastUse; });
        sqlite3_finalize(oldest->statement);
        entries_.erase(oldest);
    }
    entries_.push_back({std::move(shape), statement, ++uses_});
    return entries_.back();
}

sqlite3_stmt* StatementCache::prepareShape(const std::string& shape, std::size_t literals) {
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    // If prepare fails and still leaves a statement, finalize frees it; finalize on null does
    // nothing.
    if (sqlite3_prepare_v3(db_.handle(), shape.c_str(), static_cast<int>(shape.size()),
                           SQLITE_PREPARE_PERSISTENT, &statement, &tail) != SQLITE_OK ||
        statement == nullptr) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    // The shape must hold exactly one parameter per lifted literal. A text with a '?' of its own
    // has more parameters than literals, so its shape is refused.
    bool sameAsText = onlyBlanksAndSemicolons(tail) &&
                      sqlite3_bind_parameter_count(statement) == static_cast<int>(literals);
    // A result column named after its expression would be named after the parameter: such a
    // select is prepared as it is, so its columns keep the names the text gives them.
    for (int i = 0; sameAsText && i < sqlite3_column_count(statement); ++i) {
        // Lifting `SELECT 'x'` to `SELECT ?` would name the column "?", which the text would never
        // have done.
        const char* name = sqlite3_column_name(statement, i);
        sameAsText = name != nullptr && std::strchr(name, '?') == nullptr;
    }
    if (!sameAsText) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    return statement;
}

SqliteStatement StatementCache::statementFor(std::string_view sql) {
    // A text that cannot be lifted is prepared afresh on every call and never enters the cache.
    if (!liftLiterals(sql, lifted_)) {
        return SqliteStatement(db_, sql);
    }
    Entry* entry = find(lifted_.shape);
    if (entry == nullptr) {
        sqlite3_stmt* statement = prepareShape(lifted_.shape, lifted_.literals.size());
        // Added even when `statement` is null, so the refusal is remembered under this shape.
        entry = &add(lifted_.shape, statement);
    }
    if (entry->statement == nullptr) {
        return SqliteStatement(db_, sql);
    }
    SqliteStatement statement(db_, entry->statement, sql);
    // SQLite numbers parameters from 1; literals are bound in the order they were lifted.
    int index = 1;
    for (const auto& literal : lifted_.literals) {
        statement.bind(index++, std::string_view(literal));
    }
    return statement;
}

SqliteStatement StatementCache::kept(std::string_view sql) {
    // Fixed texts are keyed by their whole text, in the same table and eviction order as shapes.
    Entry* entry = find(sql);
    if (entry == nullptr) {
        sqlite3_stmt* statement = nullptr;
        const char* tail = nullptr;
        if (sqlite3_prepare_v3(db_.handle(), sql.data(), static_cast<int>(sql.size()),
                               SQLITE_PREPARE_PERSISTENT, &statement, &tail) != SQLITE_OK ||
            statement == nullptr || static_cast<std::size_t>(tail - sql.data()) != sql.size()) {
            sqlite3_finalize(statement);
            return SqliteStatement(db_, sql);  // fails, or refuses the text, as it always did
        }
        entry = &add(std::string(sql), statement);
    }
    return SqliteStatement(db_, entry->statement, sql);
}

void StatementCache::run(const char* sql) {
    Entry* entry = find(sql);
    if (entry == nullptr) {
        sqlite3_stmt* statement = nullptr;
        // Length -1 makes SQLite read up to the terminating NUL.
        if (sqlite3_prepare_v3(db_.handle(), sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) !=
                SQLITE_OK ||
            statement == nullptr) {
            sqlite3_finalize(statement);
            db_.run(sql);  // fails with SQLite's own words, as it always did
            return;
        }
        entry = &add(sql, statement);
    }
    // Steps to the end and discards any rows, so a text that returns rows still runs fully.
    int rc = sqlite3_step(entry->statement);
    while (rc == SQLITE_ROW) {
        rc = sqlite3_step(entry->statement);
    }
    if (rc != SQLITE_DONE) {
        // The message is copied before the reset, which can replace the connection's error text.
        // The reset comes first so the cached statement stays reusable.
        const std::string message = sqlite3_errmsg(db_.handle());
        sqlite3_reset(entry->statement);
        fail(error::kDatabase,
             "SQLite error in '" + std::string(sql) + "' on " + db_.path() + ": " + message);
    }
    sqlite3_reset(entry->statement);
}

}  // namespace garden::store
