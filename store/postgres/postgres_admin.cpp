#include "store/postgres/postgres_admin.h"

#include "myhua/frame/failure.h"

namespace garden::store {

namespace {

// Whole numbers as libpq parameters: their decimal text.
PgParameter number(std::int64_t n) {
    return std::to_string(n);
}

// A value of the garden text or item list as a parameter: null stays null, anything else is its text.
PgParameter textOrNull(const Value& value) {
    if (value.isNull()) {
        return std::nullopt;
    }
    return value.toText();
}

}  // namespace

void createTablesOnce(PostgresDatabase& db, const std::vector<const char*>& statements) {
    db.ensureConnected();
    db.run("BEGIN");
    try {
        // One lock number for the garden's tables, held until the commit.
        db.run("SELECT pg_advisory_xact_lock(7312025)");
        for (const char* sql : statements) {
            db.run(sql);
        }
        db.run("COMMIT");
    } catch (const Failure&) {
        if (!db.lost()) {
            (void)db.send("ROLLBACK");
        }
        throw;
    }
}

void PostgresPlayerAdmin::createTables() {
    createTablesOnce(db_, {"CREATE TABLE IF NOT EXISTS 用户 ("
                           "姓名 TEXT NOT NULL PRIMARY KEY, "
                           "银两 BIGINT DEFAULT 0, "
                           "会员 BOOLEAN DEFAULT false, "
                           "会员等级 BIGINT DEFAULT 0, "
                           "hua TEXT, "
                           "w7 TEXT)"});
}

void PostgresPlayerAdmin::addPlayer(const NewPlayer& player) {
    db_.ensureConnected();
    const PgResult result = db_.run(
        "INSERT INTO 用户 (姓名, 银两, 会员, 会员等级) VALUES ($1, $2, $3, $4) ON CONFLICT (姓名) DO NOTHING",
        {player.name, number(player.silver), std::string(player.member ? "true" : "false"),
         number(player.level)});
    if (std::string_view(PQcmdTuples(result.get())) == "0") {
        fail(error::kInvalidProcedureCall, "A player named '" + player.name + "' exists already");
    }
}

std::optional<PlayerRow> PostgresPlayerAdmin::readPlayer(std::string_view name) {
    db_.ensureConnected();
    const PgResult result =
        db_.run("SELECT 姓名, 银两, 会员, 会员等级, hua, w7 FROM 用户 WHERE 姓名 = $1", {std::string(name)});
    if (PQntuples(result.get()) == 0) {
        return std::nullopt;
    }
    const PGresult* r = result.get();
    return PlayerRow{columnValue(r, 0, 0).toText(), columnValue(r, 0, 1), columnValue(r, 0, 2),
                     columnValue(r, 0, 3),          columnValue(r, 0, 4), columnValue(r, 0, 5)};
}

bool PostgresPlayerAdmin::setColumn(const char* sql, std::string_view name, const Value& value) {
    db_.ensureConnected();
    const PgResult result = db_.run(sql, {textOrNull(value), std::string(name)});
    return std::string_view(PQcmdTuples(result.get())) != "0";
}

bool PostgresPlayerAdmin::setGarden(std::string_view name, const Value& garden) {
    return setColumn("UPDATE 用户 SET hua = $1 WHERE 姓名 = $2", name, garden);
}

bool PostgresPlayerAdmin::setItems(std::string_view name, const Value& items) {
    return setColumn("UPDATE 用户 SET w7 = $1 WHERE 姓名 = $2", name, items);
}

}  // namespace garden::store
