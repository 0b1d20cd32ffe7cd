#include "store/postgres/postgres_accounts.h"

#include <charconv>

#include "myhua/frame/failure.h"
#include "store/postgres/postgres_admin.h"

namespace garden::store {

void PostgresAccountStore::createTables() {
    createTablesOnce(db_, {"CREATE TABLE IF NOT EXISTS garden_accounts ("
                           "姓名 TEXT NOT NULL PRIMARY KEY, "
                           "password_hash TEXT NOT NULL, "
                           "created TEXT NOT NULL DEFAULT to_char(now() AT TIME ZONE 'UTC', "
                           "'YYYY-MM-DD HH24:MI:SS'))",
                           "CREATE TABLE IF NOT EXISTS garden_sessions ("
                           "id_hash TEXT NOT NULL PRIMARY KEY, "
                           "姓名 TEXT NOT NULL, "
                           "expires_at BIGINT NOT NULL)"});
}

void PostgresAccountStore::storeHash(std::string_view name, std::string_view passwordHash) {
    db_.run(
        "INSERT INTO garden_accounts (姓名, password_hash) VALUES ($1, $2) "
        "ON CONFLICT (姓名) DO UPDATE SET password_hash = excluded.password_hash",
        {std::string(name), std::string(passwordHash)});
}

bool PostgresAccountStore::signUp(std::string_view name, std::string_view passwordHash,
                                  std::int64_t startingSilver) {
    return db_.transaction([&] {
        const PgResult player = db_.run(
            "INSERT INTO 用户 (姓名, 银两, 会员, 会员等级) VALUES ($1, $2, false, 0) ON CONFLICT (姓名) DO "
            "NOTHING",
            {std::string(name), std::to_string(startingSilver)});
        if (!changedRows(player.get())) {
            return false;
        }
        storeHash(name, passwordHash);
        return true;
    });
}

std::optional<std::string> PostgresAccountStore::passwordHash(std::string_view name) {
    db_.ensureConnected();
    const PgResult result =
        db_.run("SELECT password_hash FROM garden_accounts WHERE 姓名 = $1", {std::string(name)});
    if (PQntuples(result.get()) == 0) {
        return std::nullopt;
    }
    return columnValue(result.get(), 0, 0).toText();
}

bool PostgresAccountStore::setPasswordHash(std::string_view name, std::string_view passwordHash) {
    return db_.transaction([&] {
        // The player's row stays while the account is written: no delete can slip in between.
        const PgResult player = db_.run("SELECT 1 FROM 用户 WHERE 姓名 = $1 FOR SHARE", {std::string(name)});
        if (PQntuples(player.get()) == 0) {
            return false;
        }
        storeHash(name, passwordHash);
        return true;
    });
}

std::optional<PurseReader::Purse> PostgresAccountStore::purse(std::string_view name) {
    db_.ensureConnected();
    const PgResult result =
        db_.run("SELECT 银两, 会员, 会员等级, w7 FROM 用户 WHERE 姓名 = $1", {std::string(name)});
    if (PQntuples(result.get()) == 0) {
        return std::nullopt;
    }
    const PGresult* r = result.get();
    return Purse{columnValue(r, 0, 0), columnValue(r, 0, 1), columnValue(r, 0, 2), columnValue(r, 0, 3)};
}

void PostgresAccountStore::createSession(std::string_view idHash, std::string_view name,
                                         std::int64_t expiresAt) {
    db_.ensureConnected();
    db_.run("INSERT INTO garden_sessions (id_hash, 姓名, expires_at) VALUES ($1, $2, $3)",
            {std::string(idHash), std::string(name), std::to_string(expiresAt)});
}

std::optional<std::string> PostgresAccountStore::touchSession(std::string_view idHash, std::int64_t now,
                                                              std::int64_t newExpiry) {
    db_.ensureConnected();
    // Most requests only read, by the primary key; the expiry is written when it moves a minute.
    const PgResult result =
        db_.run("SELECT 姓名, expires_at FROM garden_sessions WHERE id_hash = $1", {std::string(idHash)});
    if (PQntuples(result.get()) == 0) {
        return std::nullopt;
    }
    const Value player = columnValue(result.get(), 0, 0);
    const auto expiresAt = columnValue(result.get(), 0, 1).exactWhole64();
    if (!player.isText() || !expiresAt) {
        return std::nullopt;
    }
    if (*expiresAt <= now) {
        db_.run("DELETE FROM garden_sessions WHERE id_hash = $1 AND expires_at <= $2",
                {std::string(idHash), std::to_string(now)});
        return std::nullopt;
    }
    if (newExpiry - *expiresAt >= kSessionExpiryStepSeconds) {
        db_.run("UPDATE garden_sessions SET expires_at = $1 WHERE id_hash = $2 AND expires_at < $1",
                {std::to_string(newExpiry), std::string(idHash)});
    }
    return player.toText();
}

void PostgresAccountStore::removeSession(std::string_view idHash) {
    db_.ensureConnected();
    db_.run("DELETE FROM garden_sessions WHERE id_hash = $1", {std::string(idHash)});
}

std::int64_t PostgresAccountStore::liveSessions(std::int64_t now) {
    db_.ensureConnected();
    db_.run("DELETE FROM garden_sessions WHERE expires_at <= $1", {std::to_string(now)});
    const PgResult result = db_.run("SELECT count(*) FROM garden_sessions");
    const Value count = columnValue(result.get(), 0, 0);
    return count.exactWhole64().value_or(0);
}

bool PostgresAccountStore::hasAccountsTable() {
    db_.ensureConnected();
    const PgResult result = db_.run("SELECT to_regclass('garden_accounts') IS NOT NULL");
    return columnValue(result.get(), 0, 0) == Value::boolean(true);
}

std::int64_t PostgresAccountStore::accountCount() {
    if (!hasAccountsTable()) {
        return 0;
    }
    const PgResult result = db_.run("SELECT count(*) FROM garden_accounts");
    return columnValue(result.get(), 0, 0).exactWhole64().value_or(0);
}

std::vector<AccountRow> PostgresAccountStore::accounts(const std::optional<std::string>& after,
                                                       std::size_t limit) {
    std::vector<AccountRow> rows;
    if (!hasAccountsTable()) {
        return rows;
    }
    const PgResult result =
        after ? db_.run(
                    "SELECT 姓名, password_hash, created FROM garden_accounts WHERE 姓名 > $1 ORDER BY 姓名 "
                    "LIMIT $2",
                    {*after, std::to_string(limit)})
              : db_.run("SELECT 姓名, password_hash, created FROM garden_accounts ORDER BY 姓名 LIMIT $1",
                        {std::to_string(limit)});
    for (int i = 0; i < PQntuples(result.get()); ++i) {
        rows.push_back({columnValue(result.get(), i, 0).toText(), columnValue(result.get(), i, 1).toText(),
                        columnValue(result.get(), i, 2).toText()});
    }
    return rows;
}

std::size_t PostgresAccountStore::putAccounts(const std::vector<AccountRow>& rows, bool overwrite) {
    const char* sql = overwrite
                          ? "INSERT INTO garden_accounts (姓名, password_hash, created) VALUES ($1, $2, $3) "
                            "ON CONFLICT (姓名) DO UPDATE SET password_hash = excluded.password_hash, "
                            "created = excluded.created"
                          : "INSERT INTO garden_accounts (姓名, password_hash, created) VALUES ($1, $2, $3) "
                            "ON CONFLICT (姓名) DO NOTHING";
    std::size_t written = 0;
    db_.transaction([&] {
        for (const AccountRow& row : rows) {
            const PgResult result = db_.run(sql, {row.name, row.passwordHash, row.created});
            written += changedRows(result.get()) ? 1 : 0;
        }
        return true;
    });
    return written;
}

}  // namespace garden::store
