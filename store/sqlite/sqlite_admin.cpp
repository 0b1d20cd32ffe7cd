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

}  // namespace garden::store
