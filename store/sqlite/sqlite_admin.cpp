/*
 * Administers the player table 用户 of a SQLite file: creating it and its name index, and reading,
 * paging, searching, importing, removing and renaming players. Most methods first check through
 * requirePlayerTable that 用户 exists, and fail with a hint on how to make it when it does not.
 * Changes that span several tables (import, removal, rename, ending sessions) run in one
 * SqliteWriteTransaction behind the file's write gate. Removal and rename thereby keep
 * garden_accounts, garden_sessions and garden_name_keys in step with 用户. The paging methods return
 * rows ordered by 姓名 after a given name.
 */
#include "store/sqlite/sqlite_admin.h"

#include <strings.h>

#include "myhua/frame/failure.h"
#include "store/sqlite/sqlite_write_transaction.h"

namespace garden::store {

namespace {

constexpr const char* kNameIndex = "garden_player_name";

}  // namespace

// With a null column name, sqlite3_table_column_metadata only checks that the table exists in
// main.
void SqlitePlayerAdmin::requirePlayerTable() {
    if (sqlite3_table_column_metadata(db_.handle(), "main", "用户", nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr) != SQLITE_OK) {
        fail(error::kDatabase, "The database " + db_.path() +
                                   " has no player table (用户): make it with: garden init --db " +
                                   db_.path());
    }
}

// True when looking up 用户 by 姓名 can use an index, so addMissingNameIndex has nothing to do.
bool SqlitePlayerAdmin::nameLookupHasIndex() {
    const char* type = nullptr;
    const char* collation = nullptr;
    int primaryKey = 0;
    if (sqlite3_table_column_metadata(db_.handle(), "main", "用户", "姓名", &type, &collation, nullptr,
                                      &primaryKey, nullptr) != SQLITE_OK) {
        // No table 用户 with a column 姓名: there is nothing an index could be made on.
        return true;
    }
    // An INTEGER primary key is the rowid only when it is the table's sole primary-key column,
    // hence the count of pk columns.
    if (primaryKey != 0 && type != nullptr && strcasecmp(type, "INTEGER") == 0) {
        SqliteStatement keys(db_, "SELECT count(*) FROM pragma_table_info('用户') WHERE pk > 0");
        if (keys.step() && keys.column(0) == Value::integer(1)) {
            return true;  // 姓名 is the rowid itself
        }
    }
    // An index whose first key is 姓名, with 姓名's own collation, over the whole table.
    SqliteStatement index(
        db_,
        "SELECT x.coll FROM pragma_index_list('用户') AS l, pragma_index_xinfo(l.name) AS x "
        "WHERE l.partial = 0 AND x.seqno = 0 AND x.key = 1 AND x.name = '姓名'");
    // The x.key = 1 condition skips an index's auxiliary columns, and l.partial = 0 skips partial
    // indexes. The TEXT primary key from createTables has its automatic index, which this query
    // finds.
    while (index.step()) {
        const Value indexCollation = index.column(0);
        // The index's collation must equal the column's, compared case-insensitively, or SQLite
        // cannot use it for 姓名 = ?.
        if (collation != nullptr && strcasecmp(indexCollation.toText().c_str(), collation) == 0) {
            return true;
        }
    }
    return false;
}

// Returns a message for the operator when it adds an index, and nothing when a usable one was
// already there.
std::optional<std::string> SqlitePlayerAdmin::addMissingNameIndex() {
    if (nameLookupHasIndex()) {
        return std::nullopt;
    }
    // Any name on two or more rows rules out a unique index; one such name is kept for the
    // message.
    SqliteStatement duplicate(db_, "SELECT 姓名 FROM 用户 GROUP BY 姓名 HAVING count(*) > 1 LIMIT 1");
    if (duplicate.step()) {
        // A unique index cannot be made; the lookup still needs one.
        const std::string name = duplicate.column(0).toText();
        db_.run((std::string("CREATE INDEX IF NOT EXISTS ") + kNameIndex + " ON 用户 (姓名)").c_str());
        return std::string("Added the index ") + kNameIndex +
               " on 用户 (姓名): players were looked up by reading the whole table. It is not unique: the "
               "name '" +
               name +
               "' has more than one row: a request reads one of them and its updates change them all; remove "
               "the extra rows.";
    }
    db_.run((std::string("CREATE UNIQUE INDEX IF NOT EXISTS ") + kNameIndex + " ON 用户 (姓名)").c_str());
    return std::string("Added the unique index ") + kNameIndex +
           " on 用户 (姓名): players were looked up by reading the whole table.";
}

// 姓名 as a TEXT primary key gives the table the unique automatic index that nameLookupHasIndex
// looks for.
void SqlitePlayerAdmin::createTables() {
    db_.run(
        "CREATE TABLE IF NOT EXISTS 用户 ("
        "姓名 TEXT NOT NULL PRIMARY KEY, "
        "银两 INTEGER DEFAULT 0, "
        "会员 BOOLEAN DEFAULT 0, "
        "会员等级 INTEGER DEFAULT 0, "
        "hua TEXT, "
        "w7 TEXT)");
}

// The underscore is escaped because in LIKE it matches any character; only names starting with the
// literal sqlite_ are left out.
std::vector<std::string> SqlitePlayerAdmin::tableNames() {
    SqliteStatement select(
        db_,
        "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' "
        "ESCAPE '\\' ORDER BY name");
    std::vector<std::string> names;
    while (select.step()) {
        names.push_back(select.column(0).toText());
    }
    return names;
}

// A second player with the same name fails before the insert; otherwise the four named columns are
// set, with member stored as 1 or 0, and hua and w7 stay NULL.
void SqlitePlayerAdmin::addPlayer(const NewPlayer& player) {
    requirePlayerTable();
    if (readPlayer(player.name)) {
        fail(error::kInvalidProcedureCall, "A player named '" + player.name + "' exists already");
    }
    SqliteStatement insert(db_, "INSERT INTO 用户 (姓名, 银两, 会员, 会员等级) VALUES (?, ?, ?, ?)");
    insert.bind(1, std::string_view(player.name));
    insert.bind(2, player.silver);
    insert.bind(3, static_cast<std::int64_t>(player.member ? 1 : 0));
    insert.bind(4, player.level);
    insert.step();
}

std::optional<PlayerRow> SqlitePlayerAdmin::readPlayer(std::string_view name) {
    requirePlayerTable();
    SqliteStatement select(db_, "SELECT 姓名, 银两, 会员, 会员等级, hua, w7 FROM 用户 WHERE 姓名 = ?");
    select.bind(1, name);
    if (!select.step()) {
        return std::nullopt;
    }
    return PlayerRow{select.column(0).toText(), select.column(1), select.column(2),
                     select.column(3),          select.column(4), select.column(5)};
}

// value binds to ?1 and name to ?2, so the SQL passed in must use them in that order. The result
// is true when the update touched a row, that is, when the name exists.
bool SqlitePlayerAdmin::setColumn(const char* sql, std::string_view name, const Value& value) {
    requirePlayerTable();
    SqliteStatement update(db_, sql);
    update.bind(1, value);
    update.bind(2, name);
    update.step();
    return sqlite3_changes(db_.handle()) > 0;
}

bool SqlitePlayerAdmin::setGarden(std::string_view name, const Value& garden) {
    return setColumn("UPDATE 用户 SET hua = ? WHERE 姓名 = ?", name, garden);
}

bool SqlitePlayerAdmin::setItems(std::string_view name, const Value& items) {
    return setColumn("UPDATE 用户 SET w7 = ? WHERE 姓名 = ?", name, items);
}

std::int64_t SqlitePlayerAdmin::playerCount() {
    requirePlayerTable();
    SqliteStatement count(db_, "SELECT count(*) FROM 用户");
    count.step();
    return count.column(0).exactWhole64().value_or(0);
}

std::vector<PlayerRow> SqlitePlayerAdmin::players(const std::optional<std::string>& after,
                                                  std::size_t limit) {
    requirePlayerTable();
    SqliteStatement select(
        db_, after ? "SELECT 姓名, 银两, 会员, 会员等级, hua, w7 FROM 用户 WHERE 姓名 > ? "
                     "ORDER BY 姓名 LIMIT ?"
                   : "SELECT 姓名, 银两, 会员, 会员等级, hua, w7 FROM 用户 ORDER BY 姓名 LIMIT ?");
    // Parameter numbers shift with the query: with after, ?1 is the last name seen and ?2 the
    // limit; without it, ?1 is the limit.
    int next = 1;
    if (after) {
        select.bind(next++, std::string_view(*after));
    }
    select.bind(next, static_cast<std::int64_t>(limit));
    std::vector<PlayerRow> rows;
    while (select.step()) {
        rows.push_back({select.column(0).toText(), select.column(1), select.column(2), select.column(3),
                        select.column(4), select.column(5)});
    }
    return rows;
}

// With overwrite, an existing name takes every other column of the row; written counts only rows
// inserted or updated, 0 for each skipped by DO NOTHING.
std::size_t SqlitePlayerAdmin::putPlayers(const std::vector<PlayerRow>& rows, bool overwrite) {
    requirePlayerTable();
    const char* sql =
        overwrite ? "INSERT INTO 用户 (姓名, 银两, 会员, 会员等级, hua, w7) VALUES (?, ?, ?, ?, ?, ?) "
                    "ON CONFLICT (姓名) DO UPDATE SET 银两 = excluded.银两, 会员 = excluded.会员, "
                    "会员等级 = excluded.会员等级, hua = excluded.hua, w7 = excluded.w7"
                  : "INSERT INTO 用户 (姓名, 银两, 会员, 会员等级, hua, w7) VALUES (?, ?, ?, ?, ?, ?) "
                    "ON CONFLICT (姓名) DO NOTHING";
    std::size_t written = 0;
    SqliteWriteTransaction transaction(db_, *gate_);
    SqliteStatement put(db_, sql);
    for (const PlayerRow& row : rows) {
        put.bind(1, std::string_view(row.name));
        put.bind(2, row.silver);
        put.bind(3, row.member);
        put.bind(4, row.level);
        put.bind(5, row.garden);
        put.bind(6, row.items);
        put.step();
        written += static_cast<std::size_t>(sqlite3_changes(db_.handle()));
        put.reset();
    }
    transaction.commit();
    return written;
}

// instr matches the text anywhere in 姓名, case-sensitively and with no wildcard characters; ?2
// bound as NULL means the first page.
std::vector<PlayerRow> SqlitePlayerAdmin::playersLike(std::string_view text,
                                                      const std::optional<std::string>& after,
                                                      std::size_t limit) {
    requirePlayerTable();
    SqliteStatement select(db_,
                           "SELECT 姓名, 银两, 会员, 会员等级, hua, w7 FROM 用户 WHERE instr(姓名, ?1) > 0 "
                           "AND (?2 IS NULL OR 姓名 > ?2) ORDER BY 姓名 LIMIT ?3");
    select.bind(1, text);
    select.bind(2, after ? Value::text(*after) : Value::null());
    select.bind(3, static_cast<std::int64_t>(limit));
    std::vector<PlayerRow> rows;
    while (select.step()) {
        rows.push_back({select.column(0).toText(), select.column(1), select.column(2), select.column(3),
                        select.column(4), select.column(5)});
    }
    return rows;
}

// An empty second text is left unbound, so callers whose SQL has no ?2 simply pass none.
std::int64_t SqlitePlayerAdmin::changeAll(const char* sql, std::string_view first, std::string_view second) {
    SqliteStatement change(db_, sql);
    change.bind(1, first);
    if (!second.empty()) {
        change.bind(2, second);
    }
    change.step();
    return sqlite3_changes(db_.handle());
}

// The player row goes first; when no row had the name, nothing else is touched and false comes
// back. Otherwise the login, sessions and name key go in the same transaction.
bool SqlitePlayerAdmin::removePlayer(std::string_view name) {
    requirePlayerTable();
    SqliteWriteTransaction transaction(db_, *gate_);
    if (changeAll("DELETE FROM 用户 WHERE 姓名 = ?", name) == 0) {
        return false;
    }
    changeAll("DELETE FROM garden_accounts WHERE 姓名 = ?", name);
    changeAll("DELETE FROM garden_sessions WHERE 姓名 = ?", name);
    changeAll("DELETE FROM garden_name_keys WHERE 姓名 = ?", name);
    transaction.commit();
    return true;
}

// Gives NameTaken when the new name is held by a player, an account or a session, so a rename
// never merges rows.
RenameOutcome SqlitePlayerAdmin::renamePlayer(std::string_view from, std::string_view to) {
    requirePlayerTable();
    SqliteWriteTransaction transaction(db_, *gate_);
    SqliteStatement taken(
        db_,
        "SELECT 1 FROM 用户 WHERE 姓名 = ?1 UNION ALL SELECT 1 FROM garden_accounts WHERE 姓名 = ?1 "
        "UNION ALL SELECT 1 FROM garden_sessions WHERE 姓名 = ?1");
    taken.bind(1, to);
    if (taken.step()) {
        return RenameOutcome::NameTaken;
    }
    // Only when 用户 had the old name are the account and sessions moved too.
    if (changeAll("UPDATE 用户 SET 姓名 = ?2 WHERE 姓名 = ?1", from, to) == 0) {
        return RenameOutcome::NoSuchPlayer;
    }
    changeAll("UPDATE garden_accounts SET 姓名 = ?2 WHERE 姓名 = ?1", from, to);
    changeAll("UPDATE garden_sessions SET 姓名 = ?2 WHERE 姓名 = ?1", from, to);
    // The old name's look-alike key goes; the new name's is put by the caller, who made it.
    changeAll("DELETE FROM garden_name_keys WHERE 姓名 = ?", from);
    transaction.commit();
    return RenameOutcome::Renamed;
}

// Returns how many sessions were removed, 0 for a name with none.
std::int64_t SqlitePlayerAdmin::endSessions(std::string_view name) {
    SqliteWriteTransaction transaction(db_, *gate_);
    const std::int64_t ended = changeAll("DELETE FROM garden_sessions WHERE 姓名 = ?", name);
    transaction.commit();
    return ended;
}

}  // namespace garden::store
