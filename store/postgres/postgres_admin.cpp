/*
 * Gives operator commands direct access to the player table 用户 and the account tables of one
 * PostgreSQL connection, and supplies createTablesOnce, which the account store also uses. Values
 * become libpq text parameters through number, textOrNull and parameter. Rows come back through
 * columnValue into PlayerRow in the fixed column order 姓名, 银两, 会员, 会员等级, hua, w7. Removing or
 * renaming a player touches several tables, so each runs in one transaction: the account, session
 * and name-key rows follow the player row, or all stay as they were.
 */
#include "store/postgres/postgres_admin.h"

#include <cstdlib>

#include "myhua/frame/failure.h"

namespace garden::store {

namespace {

// Whole numbers as libpq parameters: their decimal text.
PgParameter number(std::int64_t n) {
    // For example, -42 becomes "-42".
    return std::to_string(n);
}

// A value of the garden text or item list as a parameter: null stays null, anything else is its text.
PgParameter textOrNull(const Value& value) {
    // nullopt reaches send as a null pointer, which libpq passes as SQL NULL.
    if (value.isNull()) {
        return std::nullopt;
    }
    return value.toText();
}

// Any value as a parameter of a column of its kind: yes/no as a boolean, whole numbers exactly.
PgParameter parameter(const Value& value) {
    // Integers go through exactWhole64, so a whole number is written as decimal digits, never in
    // floating-point form. Kinds without their own case are sent as their text.
    switch (value.kind()) {
        case Value::Kind::Null:
            return std::nullopt;
        case Value::Kind::Boolean:
            return std::string(*value.toYesNo() ? "true" : "false");
        case Value::Kind::Integer:
            return std::to_string(*value.exactWhole64());
        default:
            return value.toText();
    }
}

// Reads cells by position, so every SELECT feeding it must list the six columns in this order.
PlayerRow playerRow(const PGresult* r, int row) {
    return PlayerRow{columnValue(r, row, 0).toText(), columnValue(r, row, 1), columnValue(r, row, 2),
                     columnValue(r, row, 3),          columnValue(r, row, 4), columnValue(r, row, 5)};
}

}  // namespace

// The advisory lock holds until COMMIT, so the statements of one host finish before another host's
// begin. A failing statement rolls back all of them.
void createTablesOnce(PostgresDatabase& db, const std::vector<const char*>& statements) {
    db.transaction([&] {
        // One lock number for the garden's tables, held until the commit.
        db.run("SELECT pg_advisory_xact_lock(7312025)");
        for (const char* sql : statements) {
            db.run(sql);
        }
        return true;
    });
}

// Only 姓名 is required. The other columns take their defaults, or NULL for hua and w7.
void PostgresPlayerAdmin::createTables() {
    createTablesOnce(db_, {"CREATE TABLE IF NOT EXISTS 用户 ("
                           "姓名 TEXT NOT NULL PRIMARY KEY, "
                           "银两 BIGINT DEFAULT 0, "
                           "会员 BOOLEAN DEFAULT false, "
                           "会员等级 BIGINT DEFAULT 0, "
                           "hua TEXT, "
                           "w7 TEXT)"});
}

// With DO NOTHING, a duplicate name leaves zero changed rows. It is then reported as an invalid
// call with the name, not as a SQL unique-key error.
void PostgresPlayerAdmin::addPlayer(const NewPlayer& player) {
    db_.ensureConnected();
    const PgResult result = db_.run(
        "INSERT INTO 用户 (姓名, 银两, 会员, 会员等级) VALUES ($1, $2, $3, $4) ON CONFLICT (姓名) DO NOTHING",
        {player.name, number(player.silver), std::string(player.member ? "true" : "false"),
         number(player.level)});
    if (!changedRows(result.get())) {
        fail(error::kInvalidProcedureCall, "A player named '" + player.name + "' exists already");
    }
}

// Returns nullopt when no row has that exact name.
std::optional<PlayerRow> PostgresPlayerAdmin::readPlayer(std::string_view name) {
    db_.ensureConnected();
    const PgResult result =
        db_.run("SELECT 姓名, 银两, 会员, 会员等级, hua, w7 FROM 用户 WHERE 姓名 = $1", {std::string(name)});
    if (PQntuples(result.get()) == 0) {
        return std::nullopt;
    }
    return playerRow(result.get(), 0);
}

// sql takes the value as $1 and the name as $2. A null Value clears the column, and false means no
// player of that name.
bool PostgresPlayerAdmin::setColumn(const char* sql, std::string_view name, const Value& value) {
    db_.ensureConnected();
    const PgResult result = db_.run(sql, {textOrNull(value), std::string(name)});
    return changedRows(result.get());
}

bool PostgresPlayerAdmin::setGarden(std::string_view name, const Value& garden) {
    return setColumn("UPDATE 用户 SET hua = $1 WHERE 姓名 = $2", name, garden);
}

bool PostgresPlayerAdmin::setItems(std::string_view name, const Value& items) {
    return setColumn("UPDATE 用户 SET w7 = $1 WHERE 姓名 = $2", name, items);
}

std::int64_t PostgresPlayerAdmin::playerCount() {
    db_.ensureConnected();
    const PgResult result = db_.run("SELECT count(*) FROM 用户");
    return columnValue(result.get(), 0, 0).exactWhole64().value_or(0);
}

// Paging works as for accounts: pass the last name of the previous page as after, or nullopt to
// start.
std::vector<PlayerRow> PostgresPlayerAdmin::players(const std::optional<std::string>& after,
                                                    std::size_t limit) {
    db_.ensureConnected();
    const PgResult result =
        after ? db_.run(
                    "SELECT 姓名, 银两, 会员, 会员等级, hua, w7 FROM 用户 WHERE 姓名 > $1 ORDER BY 姓名 "
                    "LIMIT $2",
                    {*after, std::to_string(limit)})
              : db_.run("SELECT 姓名, 银两, 会员, 会员等级, hua, w7 FROM 用户 ORDER BY 姓名 LIMIT $1",
                        {std::to_string(limit)});
    std::vector<PlayerRow> rows;
    rows.reserve(static_cast<std::size_t>(PQntuples(result.get())));
    for (int i = 0; i < PQntuples(result.get()); ++i) {
        rows.push_back(playerRow(result.get(), i));
    }
    return rows;
}

// overwrite replaces all five data columns of an existing name, and without it existing names are
// skipped. The return value counts only the rows actually inserted or updated.
std::size_t PostgresPlayerAdmin::putPlayers(const std::vector<PlayerRow>& rows, bool overwrite) {
    const char* sql =
        overwrite ? "INSERT INTO 用户 (姓名, 银两, 会员, 会员等级, hua, w7) VALUES ($1, $2, $3, $4, $5, $6) "
                    "ON CONFLICT (姓名) DO UPDATE SET 银两 = excluded.银两, 会员 = excluded.会员, "
                    "会员等级 = excluded.会员等级, hua = excluded.hua, w7 = excluded.w7"
                  : "INSERT INTO 用户 (姓名, 银两, 会员, 会员等级, hua, w7) VALUES ($1, $2, $3, $4, $5, $6) "
                    "ON CONFLICT (姓名) DO NOTHING";
    std::size_t written = 0;
    db_.transaction([&] {
        for (const PlayerRow& row : rows) {
            const PgResult result =
                db_.run(sql, {row.name, parameter(row.silver), parameter(row.member), parameter(row.level),
                              parameter(row.garden), parameter(row.items)});
            written += changedRows(result.get()) ? 1 : 0;
        }
        return true;
    });
    return written;
}

// strpos matches a plain substring, so % and _ in text match themselves. When after is absent, $2
// is NULL and the condition lets every name through, so one statement serves both the first and
// the later pages.
std::vector<PlayerRow> PostgresPlayerAdmin::playersLike(std::string_view text,
                                                        const std::optional<std::string>& after,
                                                        std::size_t limit) {
    db_.ensureConnected();
    const PgResult result = db_.run(
        "SELECT 姓名, 银两, 会员, 会员等级, hua, w7 FROM 用户 WHERE strpos(姓名, $1) > 0 "
        "AND ($2::text IS NULL OR 姓名 > $2::text) ORDER BY 姓名 LIMIT $3",
        {std::string(text), after ? PgParameter(*after) : PgParameter(), std::to_string(limit)});
    std::vector<PlayerRow> rows;
    rows.reserve(static_cast<std::size_t>(PQntuples(result.get())));
    for (int i = 0; i < PQntuples(result.get()); ++i) {
        rows.push_back(playerRow(result.get(), i));
    }
    return rows;
}

// Returns false, with nothing else deleted, when no player has that name. The other rows are
// removed only after the player row goes.
bool PostgresPlayerAdmin::removePlayer(std::string_view name) {
    db_.ensureConnected();
    const std::string player(name);
    return db_.transaction([&] {
        if (!changedRows(db_.run("DELETE FROM 用户 WHERE 姓名 = $1", {player}).get())) {
            return false;
        }
        db_.run("DELETE FROM garden_accounts WHERE 姓名 = $1", {player});
        db_.run("DELETE FROM garden_sessions WHERE 姓名 = $1", {player});
        db_.run("DELETE FROM garden_name_keys WHERE 姓名 = $1", {player});
        return true;
    });
}

// The new name counts as taken if any of the three tables holds it. Renaming a player to its own
// name therefore gives NameTaken. A missing old name gives NoSuchPlayer, and both cases roll back.
RenameOutcome PostgresPlayerAdmin::renamePlayer(std::string_view from, std::string_view to) {
    db_.ensureConnected();
    const std::string oldName(from);
    const std::string newName(to);
    RenameOutcome outcome = RenameOutcome::Renamed;
    db_.transaction([&] {
        const PgResult taken = db_.run(
            "SELECT 1 FROM 用户 WHERE 姓名 = $1 UNION ALL SELECT 1 FROM garden_accounts WHERE 姓名 = $1 "
            "UNION ALL SELECT 1 FROM garden_sessions WHERE 姓名 = $1",
            {newName});
        if (PQntuples(taken.get()) > 0) {
            outcome = RenameOutcome::NameTaken;
            return false;
        }
        if (!changedRows(db_.run("UPDATE 用户 SET 姓名 = $2 WHERE 姓名 = $1", {oldName, newName}).get())) {
            outcome = RenameOutcome::NoSuchPlayer;
            return false;
        }
        db_.run("UPDATE garden_accounts SET 姓名 = $2 WHERE 姓名 = $1", {oldName, newName});
        db_.run("UPDATE garden_sessions SET 姓名 = $2 WHERE 姓名 = $1", {oldName, newName});
        // The old name's look-alike key goes; the new name's is put by the caller, who made it.
        db_.run("DELETE FROM garden_name_keys WHERE 姓名 = $1", {oldName});
        return true;
    });
    return outcome;
}

// Returns the number of sessions deleted, parsed from libpq's affected-row count text.
std::int64_t PostgresPlayerAdmin::endSessions(std::string_view name) {
    db_.ensureConnected();
    const PgResult result = db_.run("DELETE FROM garden_sessions WHERE 姓名 = $1", {std::string(name)});
    return std::strtoll(PQcmdTuples(result.get()), nullptr, 10);
}

}  // namespace garden::store
