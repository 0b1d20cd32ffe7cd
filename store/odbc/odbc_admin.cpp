#include "store/odbc/odbc_admin.h"

#include "myhua/frame/failure.h"

namespace garden::store {

void OdbcPlayerAdmin::createTables() {
    if (readPlayerTableExists()) {
        return;
    }
    db_.run(
        "CREATE TABLE 用户 ("
        "姓名 VARCHAR(255) NOT NULL PRIMARY KEY, "
        "银两 BIGINT DEFAULT 0, "
        "会员 BOOLEAN DEFAULT FALSE, "
        "会员等级 BIGINT DEFAULT 0, "
        "hua TEXT, "
        "w7 TEXT)");
}

bool OdbcPlayerAdmin::readPlayerTableExists() {
    try {
        OdbcStatement probe(db_);
        probe.execute("SELECT 姓名 FROM 用户 WHERE 1=0");
        return true;
    } catch (const Failure&) {
        return false;
    }
}

void OdbcPlayerAdmin::addPlayer(const NewPlayer& player) {
    if (readPlayer(player.name)) {
        fail(error::kInvalidProcedureCall, "A player named '" + player.name + "' exists already");
    }
    OdbcStatement insert(db_);
    insert.bind(1, Value::text(player.name));
    insert.bind(2, Value::integer(player.silver));
    insert.bind(3, Value::integer(player.member ? 1 : 0));
    insert.bind(4, Value::integer(player.level));
    insert.execute("INSERT INTO 用户 (姓名, 银两, 会员, 会员等级) VALUES (?, ?, ?, ?)");
}

std::optional<PlayerRow> OdbcPlayerAdmin::readPlayer(std::string_view name) {
    OdbcStatement select(db_);
    select.bind(1, Value::text(std::string(name)));
    select.execute("SELECT 姓名, 银两, 会员, 会员等级, hua, w7 FROM 用户 WHERE 姓名 = ?");
    if (!select.fetch()) {
        return std::nullopt;
    }
    return PlayerRow{select.column(0).toText(), select.column(1), select.column(2),
                     select.column(3),          select.column(4), select.column(5)};
}

bool OdbcPlayerAdmin::setColumn(const char* sql, std::string_view name, const Value& value) {
    OdbcStatement update(db_);
    update.bind(1, value);
    update.bind(2, Value::text(std::string(name)));
    update.execute(sql);
    return update.changedRows() > 0;
}

bool OdbcPlayerAdmin::setGarden(std::string_view name, const Value& garden) {
    return setColumn("UPDATE 用户 SET hua = ? WHERE 姓名 = ?", name, garden);
}

bool OdbcPlayerAdmin::setItems(std::string_view name, const Value& items) {
    return setColumn("UPDATE 用户 SET w7 = ? WHERE 姓名 = ?", name, items);
}

}  // namespace garden::store
