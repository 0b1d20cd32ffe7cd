/*
 * Keeps accounts, sessions, look-alike name keys and login-attempt buckets in PostgreSQL tables
 * next to the player table 用户, all through the one PostgresDatabase connection db_. Methods that
 * run a single statement call ensureConnected first. Writes that must agree with the player row
 * (sign-up, password change, batch copies) go through db_.transaction instead, whose lambda
 * returns true to commit and false to roll back. The private storeHash, storeNameKey and
 * findNameKey use the connection as it is, and they are called from inside those transactions.
 * Paged listings walk the 姓名 primary key with a strict greater-than on the last name of the
 * previous page.
 */
#include "store/postgres/postgres_accounts.h"

#include <charconv>

#include "myhua/frame/failure.h"
#include "store/postgres/postgres_admin.h"

namespace garden::store {

// Runs in one transaction under createTablesOnce's lock, so the four tables and two indexes appear
// together. created defaults to UTC text in 'YYYY-MM-DD HH24:MI:SS' form, and putAccounts can
// still write its own text there. The expiry index serves the session sweep, and the (kind,
// subject) key gives each login-attempt bucket one row.
void PostgresAccountStore::createTables() {
    createTablesOnce(db_,
                     {"CREATE TABLE IF NOT EXISTS garden_accounts ("
                      "姓名 TEXT NOT NULL PRIMARY KEY, "
                      "password_hash TEXT NOT NULL, "
                      "created TEXT NOT NULL DEFAULT to_char(now() AT TIME ZONE 'UTC', "
                      "'YYYY-MM-DD HH24:MI:SS'))",
                      "CREATE TABLE IF NOT EXISTS garden_sessions ("
                      "id_hash TEXT NOT NULL PRIMARY KEY, "
                      "姓名 TEXT NOT NULL, "
                      "expires_at BIGINT NOT NULL)",
                      "CREATE INDEX IF NOT EXISTS garden_sessions_by_expiry ON garden_sessions (expires_at)",
                      "CREATE TABLE IF NOT EXISTS garden_name_keys ("
                      "姓名 TEXT NOT NULL PRIMARY KEY, "
                      "name_key TEXT NOT NULL)",
                      "CREATE INDEX IF NOT EXISTS garden_name_keys_by_key ON garden_name_keys (name_key)",
                      "CREATE TABLE IF NOT EXISTS garden_login_attempts ("
                      "kind TEXT NOT NULL, "
                      "subject TEXT NOT NULL, "
                      "tokens DOUBLE PRECISION NOT NULL, "
                      "updated_ms BIGINT NOT NULL, "
                      "passed BOOLEAN NOT NULL, "
                      "PRIMARY KEY (kind, subject))"});
}

// This is an upsert. A name with no row gets one, and an existing row has only its hash replaced,
// so created keeps its first value.
void PostgresAccountStore::storeHash(std::string_view name, std::string_view passwordHash) {
    db_.run(
        "INSERT INTO garden_accounts (姓名, password_hash) VALUES ($1, $2) "
        "ON CONFLICT (姓名) DO UPDATE SET password_hash = excluded.password_hash",
        {std::string(name), std::string(passwordHash)});
}

// The checks run in order: the exact name in 用户, then a look-alike key, then the insert itself.
// Each failing check sets the outcome and returns false, so the transaction rolls back and nothing
// of the sign-up stays.
AccountBook::SignUpResult PostgresAccountStore::signUp(std::string_view name, std::string_view nameKey,
                                                       std::string_view passwordHash,
                                                       std::int64_t startingSilver) {
    SignUpResult result;
    // result is written only inside the lambda. Created is set on the path that returns true,
    // which is the one the transaction commits.
    db_.transaction([&] {
        // Sign-ups of look-alike names queue on a lock of their key until this one commits, so
        // that both cannot pass the check below.
        db_.run("SELECT pg_advisory_xact_lock(hashtext($1))", {std::string(nameKey)});
        // The exact name is checked before the key, so a name that is already taken reports
        // NameTaken even when its key would also match.
        const PgResult same = db_.run("SELECT 1 FROM 用户 WHERE 姓名 = $1", {std::string(name)});
        if (PQntuples(same.get()) != 0) {
            result = {SignUpResult::Outcome::NameTaken, {}};
            return false;
        }
        // The player already holding the key goes back in the result, so the caller can say which
        // name this one resembles.
        if (auto existing = findNameKey(nameKey)) {
            result = {SignUpResult::Outcome::LooksAlike, std::move(*existing)};
            return false;
        }
        // With DO NOTHING, a name that appeared since the check leaves zero changed rows. The
        // transaction then ends with NameTaken instead of a unique-key error.
        const PgResult player = db_.run(
            "INSERT INTO 用户 (姓名, 银两, 会员, 会员等级) VALUES ($1, $2, false, 0) ON CONFLICT (姓名) DO "
            "NOTHING",
            {std::string(name), std::to_string(startingSilver)});
        if (!changedRows(player.get())) {
            result = {SignUpResult::Outcome::NameTaken, {}};
            return false;
        }
        // The player row, the hash and the key commit together or not at all.
        storeHash(name, passwordHash);
        storeNameKey(name, nameKey);
        result = {SignUpResult::Outcome::Created, {}};
        return true;
    });
    return result;
}

// This is an upsert with one key per name. name_key is indexed but not unique, so several names
// can hold the same key.
void PostgresAccountStore::storeNameKey(std::string_view name, std::string_view nameKey) {
    db_.run(
        "INSERT INTO garden_name_keys (姓名, name_key) VALUES ($1, $2) "
        "ON CONFLICT (姓名) DO UPDATE SET name_key = excluded.name_key",
        {std::string(name), std::string(nameKey)});
}

// This entry point is for callers outside a transaction, so it checks the connection before the
// lookup.
std::optional<std::string> PostgresAccountStore::playerWithNameKey(std::string_view nameKey) {
    db_.ensureConnected();
    return findNameKey(nameKey);
}

// Because name_key is not unique, LIMIT 1 returns one of the names holding the key when several
// do.
std::optional<std::string> PostgresAccountStore::findNameKey(std::string_view nameKey) {
    // A key whose player is gone (a row other software removed) holds no name.
    const PgResult result = db_.run(
        "SELECT k.姓名 FROM garden_name_keys AS k JOIN 用户 AS p ON p.姓名 = k.姓名 WHERE k.name_key = $1 "
        "LIMIT 1",
        {std::string(nameKey)});
    if (PQntuples(result.get()) == 0) {
        return std::nullopt;
    }
    return columnValue(result.get(), 0, 0).toText();
}

// One transaction covers the whole batch, so a failing row rolls back every key of the batch. An
// empty vector commits nothing.
void PostgresAccountStore::putNameKeys(const std::vector<std::pair<std::string, std::string>>& keys) {
    db_.transaction([&] {
        for (const auto& [name, key] : keys) {
            storeNameKey(name, key);
        }
        return true;
    });
}

// Lists names that have no key row yet, for filling in with putNameKeys. With limit 2 and keyless
// names a, b, c, the first call returns a, b, and a call with after "b" returns c.
std::vector<std::string> PostgresAccountStore::namesWithoutKey(const std::optional<std::string>& after,
                                                               std::size_t limit) {
    db_.ensureConnected();
    // Along the player table's key, so that each page starts where the last one ended.
    const PgResult result =
        after ? db_.run(
                    "SELECT 姓名 FROM 用户 AS p WHERE 姓名 > $1 AND NOT EXISTS "
                    "(SELECT 1 FROM garden_name_keys AS k WHERE k.姓名 = p.姓名) ORDER BY 姓名 LIMIT $2",
                    {*after, std::to_string(limit)})
              : db_.run(
                    "SELECT 姓名 FROM 用户 AS p WHERE 姓名 IS NOT NULL AND NOT EXISTS "
                    "(SELECT 1 FROM garden_name_keys AS k WHERE k.姓名 = p.姓名) ORDER BY 姓名 LIMIT $1",
                    {std::to_string(limit)});
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(PQntuples(result.get())));
    for (int i = 0; i < PQntuples(result.get()); ++i) {
        names.push_back(columnValue(result.get(), i, 0).toText());
    }
    return names;
}

// Returns nullopt when the name has no account row, even if the player exists.
std::optional<std::string> PostgresAccountStore::passwordHash(std::string_view name) {
    db_.ensureConnected();
    const PgResult result =
        db_.run("SELECT password_hash FROM garden_accounts WHERE 姓名 = $1", {std::string(name)});
    if (PQntuples(result.get()) == 0) {
        return std::nullopt;
    }
    return columnValue(result.get(), 0, 0).toText();
}

// Returns false when there is no player of that name. Otherwise storeHash creates the account row
// if it is missing.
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

// The four cells come back as Values in SELECT order: 银两, 会员, 会员等级, w7. Their kinds follow
// columnValue's column types, and a SQL NULL becomes a null Value.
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

// id_hash is the primary key, so inserting a hash that is already stored fails through run's error
// path.
void PostgresAccountStore::createSession(std::string_view idHash, std::string_view name,
                                         std::int64_t expiresAt) {
    db_.ensureConnected();
    db_.run("INSERT INTO garden_sessions (id_hash, 姓名, expires_at) VALUES ($1, $2, $3)",
            {std::string(idHash), std::string(name), std::to_string(expiresAt)});
}

// The expiry is rewritten only when it moves by at least kSessionExpiryStepSeconds. For example,
// with expiresAt 1000 and newExpiry 1040, the row is written only if 40 reaches that step.
std::optional<std::string> PostgresAccountStore::touchSession(std::string_view idHash, std::int64_t now,
                                                              std::int64_t newExpiry) {
    // Most requests only read, by the primary key; the expiry is written when it moves a minute.
    auto row = readSession(idHash);
    if (!row) {
        return std::nullopt;
    }
    const std::int64_t expiresAt = row->expiresAt;
    // The delete repeats expires_at <= now in its WHERE clause. A session that another request
    // extended in the meantime is then not removed.
    if (expiresAt <= now) {
        db_.run("DELETE FROM garden_sessions WHERE id_hash = $1 AND expires_at <= $2",
                {std::string(idHash), std::to_string(now)});
        return std::nullopt;
    }
    if (newExpiry - expiresAt >= kSessionExpiryStepSeconds) {
        // The condition expires_at < $1 keeps a later expiry written by another request from being
        // moved back.
        db_.run("UPDATE garden_sessions SET expires_at = $1 WHERE id_hash = $2 AND expires_at < $1",
                {std::to_string(newExpiry), std::string(idHash)});
    }
    // The name is returned even when the update matched no row, because the session was live when
    // it was read.
    return std::move(row->name);
}

// A row whose name is not text, or whose expiry is not an exact 64-bit whole number, is treated as
// no session.
std::optional<SessionStore::SessionRow> PostgresAccountStore::readSession(std::string_view idHash) {
    db_.ensureConnected();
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
    return SessionRow{player.toText(), *expiresAt};
}

// An id that has no session is not an error: the delete simply changes no rows.
void PostgresAccountStore::removeSession(std::string_view idHash) {
    db_.ensureConnected();
    db_.run("DELETE FROM garden_sessions WHERE id_hash = $1", {std::string(idHash)});
}

// Only expiries strictly after now count. A session expiring exactly at now is already counted as
// expired, which matches touchSession's <= test.
std::int64_t PostgresAccountStore::liveSessions(std::int64_t now) {
    db_.ensureConnected();
    const PgResult result =
        db_.run("SELECT count(*) FROM garden_sessions WHERE expires_at > $1", {std::to_string(now)});
    const Value count = columnValue(result.get(), 0, 0);
    return count.exactWhole64().value_or(0);
}

// Returns the number of rows deleted, at most atMost per call. When turn.mine is false the inner
// select is empty and 0 comes back. The statement runs as its own transaction, so the lock ends
// with it.
std::int64_t PostgresAccountStore::removeExpiredSessions(std::int64_t now, std::int64_t atMost) {
    db_.ensureConnected();
    // The sweep's turn is a transaction-level advisory lock: a host that does not get it at once
    // leaves this round to the host that has it. Rows a request holds are skipped, not waited for.
    const PgResult result =
        db_.run("WITH turn AS (SELECT pg_try_advisory_xact_lock(" + std::to_string(kSessionSweepLock) +
                    ") AS mine), "
                    "gone AS (DELETE FROM garden_sessions WHERE id_hash IN "
                    "(SELECT s.id_hash FROM garden_sessions s, turn WHERE turn.mine AND s.expires_at <= $1 "
                    "LIMIT $2 FOR UPDATE OF s SKIP LOCKED) RETURNING 1) "
                    "SELECT count(*) FROM gone",
                {std::to_string(now), std::to_string(atMost)});
    return columnValue(result.get(), 0, 0).exactWhole64().value_or(0);
}

// to_regclass yields NULL for a missing table, so the check itself cannot fail on a database
// without accounts.
bool PostgresAccountStore::hasAccountsTable() {
    db_.ensureConnected();
    const PgResult result = db_.run("SELECT to_regclass('garden_accounts') IS NOT NULL");
    return columnValue(result.get(), 0, 0) == Value::boolean(true);
}

// Returns 0 when the table is missing, so counting works before createTables has run.
std::int64_t PostgresAccountStore::accountCount() {
    if (!hasAccountsTable()) {
        return 0;
    }
    const PgResult result = db_.run("SELECT count(*) FROM garden_accounts");
    return columnValue(result.get(), 0, 0).exactWhole64().value_or(0);
}

// Pages name, hash and created as text in name order. When after is given, only names above it are
// listed, and an empty vector comes back when the table is missing.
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

// overwrite chooses between replacing the hash and created, and skipping names already present.
// The return value counts the rows inserted or updated. For example, three rows with one name
// already stored and overwrite false give 2.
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

namespace {

// As on SQLite (sqlite_accounts.cpp): one statement spends one attempt, a row lock orders the hosts.
const std::string& takeAttemptSql() {
    // This is the bucket refilled up to now. It adds the elapsed milliseconds divided by refillMs
    // ($4) and caps the total at burst ($3), and GREATEST(…, 0) makes a clock behind updated_ms
    // add nothing. With burst 5, refillMs 1000 and 0.2 tokens, 1600 ms later the bucket holds 1.8:
    // the attempt passes and 0.8 is stored.
    static const std::string refilled =
        "LEAST($3::double precision, a.tokens + GREATEST($5::bigint - a.updated_ms, 0)::double precision / "
        "$4::double precision)";
    // A new subject starts with burst − 1 tokens and passed true. An existing subject spends one
    // token only when the refilled bucket holds at least 1. updated_ms keeps the larger of the two
    // times, so a late clock never moves it back.
    static const std::string sql =
        "INSERT INTO garden_login_attempts AS a (kind, subject, tokens, updated_ms, passed) "
        "VALUES ($1, $2, $3::double precision - 1, $5::bigint, true) "
        "ON CONFLICT (kind, subject) DO UPDATE SET "
        "tokens = CASE WHEN " +
        refilled + " >= 1 THEN " + refilled + " - 1 ELSE " + refilled +
        " END, "
        "passed = " +
        refilled +
        " >= 1, "
        "updated_ms = GREATEST($5::bigint, a.updated_ms) "
        "RETURNING passed, tokens";
    // Both strings are built once, on the first call, and every later call reuses them.
    return sql;
}

}  // namespace

// Returns nullopt when the attempt passes. Otherwise it returns the milliseconds until one whole
// token is back, (1 − tokens) × refillMs. For example, 0.25 tokens with refillMs 2000 gives 1500.
std::optional<std::int64_t> PostgresAccountStore::takeAttempt(std::string_view kind, std::string_view subject,
                                                              Rule rule, std::int64_t nowMs) {
    db_.ensureConnected();
    // refillMs is clamped to at least 1 because the SQL divides by it.
    const std::int64_t refillMs = std::max<std::int64_t>(rule.refillMs, 1);
    const PgResult result =
        db_.run(takeAttemptSql(), {std::string(kind), std::string(subject), std::to_string(rule.burst),
                                   std::to_string(refillMs), std::to_string(nowMs)});
    // INSERT … ON CONFLICT DO UPDATE … RETURNING yields exactly one row for the one key, so any
    // other count is reported as a database error.
    if (PQntuples(result.get()) != 1) {
        fail(error::kDatabase, "PostgreSQL returned no row for a login attempt: check garden_login_attempts");
    }
    if (columnValue(result.get(), 0, 0) == Value::boolean(true)) {
        return std::nullopt;
    }
    const double tokens = columnValue(result.get(), 0, 1).toNumber();
    return static_cast<std::int64_t>((1.0 - tokens) * static_cast<double>(refillMs));
}

// Buckets last touched at or before beforeMs are removed. The next attempt for such a subject
// starts again from burst − 1.
void PostgresAccountStore::forgetAttemptsBefore(std::int64_t beforeMs) {
    db_.ensureConnected();
    db_.run("DELETE FROM garden_login_attempts WHERE updated_ms <= $1", {std::to_string(beforeMs)});
}

// Runs kReadEveryTableSql on a checked connection. Any failure is reported through run.
void PostgresAccountStore::readEveryTable() {
    db_.ensureConnected();
    db_.run(kReadEveryTableSql);
}

}  // namespace garden::store
