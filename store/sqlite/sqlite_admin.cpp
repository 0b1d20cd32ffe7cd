#include "store/sqlite/sqlite_admin.h"

#include "myhua/frame/failure.h"

namespace garden::store {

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

void SqlitePlayerAdmin::addPlayer(const NewPlayer& player) {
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
    SqliteStatement select(db_, "SELECT 姓名, 银两, 会员, 会员等级, hua, w7 FROM 用户 WHERE 姓名 = ?");
    select.bind(1, name);
    if (!select.step()) {
        return std::nullopt;
    }
    return PlayerRow{select.column(0).toText(), select.column(1), select.column(2),
                     select.column(3),          select.column(4), select.column(5)};
}

bool SqlitePlayerAdmin::setColumn(const char* sql, std::string_view name, const Value& value) {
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
    SqliteStatement count(db_, "SELECT count(*) FROM 用户");
    count.step();
    return count.column(0).exactWhole64().value_or(0);
}

std::vector<PlayerRow> SqlitePlayerAdmin::players(const std::optional<std::string>& after,
                                                  std::size_t limit) {
    SqliteStatement select(
        db_, after ? "SELECT 姓名, 银两, 会员, 会员等级, hua, w7 FROM 用户 WHERE 姓名 > ? "
                     "ORDER BY 姓名 LIMIT ?"
                   : "SELECT 姓名, 银两, 会员, 会员等级, hua, w7 FROM 用户 ORDER BY 姓名 LIMIT ?");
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

std::size_t SqlitePlayerAdmin::putPlayers(const std::vector<PlayerRow>& rows, bool overwrite) {
    const char* sql =
        overwrite ? "INSERT INTO 用户 (姓名, 银两, 会员, 会员等级, hua, w7) VALUES (?, ?, ?, ?, ?, ?) "
                    "ON CONFLICT (姓名) DO UPDATE SET 银两 = excluded.银两, 会员 = excluded.会员, "
                    "会员等级 = excluded.会员等级, hua = excluded.hua, w7 = excluded.w7"
                  : "INSERT INTO 用户 (姓名, 银两, 会员, 会员等级, hua, w7) VALUES (?, ?, ?, ?, ?, ?) "
                    "ON CONFLICT (姓名) DO NOTHING";
    std::size_t written = 0;
    db_.run("BEGIN IMMEDIATE");
    try {
        for (const PlayerRow& row : rows) {
            SqliteStatement put(db_, sql);
            put.bind(1, std::string_view(row.name));
            put.bind(2, row.silver);
            put.bind(3, row.member);
            put.bind(4, row.level);
            put.bind(5, row.garden);
            put.bind(6, row.items);
            put.step();
            written += static_cast<std::size_t>(sqlite3_changes(db_.handle()));
        }
        db_.run("COMMIT");
    } catch (const Failure&) {
        try {
            db_.run("ROLLBACK");
        } catch (const Failure&) {
            // The first failure says what went wrong.
        }
        throw;
    }
    return written;
}

}  // namespace garden::store
