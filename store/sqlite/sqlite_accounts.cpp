/*
 * Keeps logins, sessions, look-alike name keys and login-attempt counters in SQLite tables beside
 * the player table 用户, all on one database handle. Changes of several statements (sign-up, key
 * batches, password changes, account imports) run in a SqliteWriteTransaction behind the file's
 * shared write gate. Single-statement session and attempt writes go through writeAlone, which
 * takes the gate only when the handle is not already in a writer's batch, and they reuse cached
 * statements. Reads run without the gate. createTables must have run before the garden_ tables are
 * used, except by accountCount and accounts, which check for garden_accounts themselves.
 */
#include "store/sqlite/sqlite_accounts.h"

#include "myhua/frame/failure.h"
#include "store/sqlite/sqlite_write_transaction.h"

namespace garden::store {

// Each statement is IF NOT EXISTS, so running this on every start leaves existing tables and rows
// as they are; the player table 用户 is not made here.
void SqliteAccountStore::createTables() {
    db_.run(
        "CREATE TABLE IF NOT EXISTS garden_accounts ("
        "姓名 TEXT NOT NULL PRIMARY KEY, "
        "password_hash TEXT NOT NULL, "
        "created TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP)");
    db_.run(
        "CREATE TABLE IF NOT EXISTS garden_sessions ("
        "id_hash TEXT NOT NULL PRIMARY KEY, "
        "姓名 TEXT NOT NULL, "
        "expires_at INTEGER NOT NULL)");
    // Lets removeExpiredSessions find expired rows by expiry instead of reading every session.
    db_.run("CREATE INDEX IF NOT EXISTS garden_sessions_by_expiry ON garden_sessions (expires_at)");
    db_.run(
        "CREATE TABLE IF NOT EXISTS garden_name_keys ("
        "姓名 TEXT NOT NULL PRIMARY KEY, "
        "name_key TEXT NOT NULL)");
    // Serves playerWithNameKey's lookup by key; the key is not unique, so several names may share
    // one.
    db_.run("CREATE INDEX IF NOT EXISTS garden_name_keys_by_key ON garden_name_keys (name_key)");
    // (kind, subject) is the conflict target of the upsert in takeAttemptSql, giving one token
    // bucket per pair.
    db_.run(
        "CREATE TABLE IF NOT EXISTS garden_login_attempts ("
        "kind TEXT NOT NULL, "
        "subject TEXT NOT NULL, "
        "tokens REAL NOT NULL, "
        "updated_ms INTEGER NOT NULL, "
        "passed INTEGER NOT NULL, "
        "PRIMARY KEY (kind, subject))");
}

// True when 用户 has a row with this name, whether or not that player has a password in
// garden_accounts.
bool SqliteAccountStore::playerExists(std::string_view name) {
    SqliteStatement select(db_, "SELECT 1 FROM 用户 WHERE 姓名 = ?");
    select.bind(1, name);
    return select.step();
}

// INSERT OR REPLACE deletes any old row for the name and inserts a new one, so created takes its
// default, the current time, again.
void SqliteAccountStore::storeHash(std::string_view name, std::string_view passwordHash) {
    SqliteStatement account(db_,
                            "INSERT OR REPLACE INTO garden_accounts (姓名, password_hash) VALUES (?, ?)");
    account.bind(1, name);
    account.bind(2, passwordHash);
    account.step();
}

AccountBook::SignUpResult SqliteAccountStore::signUp(std::string_view name, std::string_view nameKey,
                                                     std::string_view passwordHash,
                                                     std::int64_t startingSilver) {
    // One write transaction: no other sign-up can take the name or its key in between.
    SqliteWriteTransaction transaction(db_, *gate_);
    // The exact name is checked before its key, so a name that exists gives NameTaken even though
    // its own key would also match.
    if (playerExists(name)) {
        return {SignUpResult::Outcome::NameTaken, {}};
    }
    // A different name holding the same key gives LooksAlike along with that holder's name, for
    // the caller to report.
    if (auto existing = playerWithNameKey(nameKey)) {
        return {SignUpResult::Outcome::LooksAlike, std::move(*existing)};
    }
    // New players start with the given silver and with 会员 and 会员等级 at 0; the hash and key rows
    // follow in the same transaction, so all three commit together.
    SqliteStatement player(db_, "INSERT INTO 用户 (姓名, 银两, 会员, 会员等级) VALUES (?, ?, 0, 0)");
    player.bind(1, name);
    player.bind(2, startingSilver);
    player.step();
    storeHash(name, passwordHash);
    storeNameKey(name, nameKey);
    transaction.commit();
    return {SignUpResult::Outcome::Created, {}};
}

void SqliteAccountStore::storeNameKey(std::string_view name, std::string_view nameKey) {
    SqliteStatement key(db_, "INSERT OR REPLACE INTO garden_name_keys (姓名, name_key) VALUES (?, ?)");
    key.bind(1, name);
    key.bind(2, nameKey);
    key.step();
}

std::optional<std::string> SqliteAccountStore::playerWithNameKey(std::string_view nameKey) {
    // A key whose player is gone (a row other software removed) holds no name.
    SqliteStatement select(db_,
                           "SELECT k.姓名 FROM garden_name_keys AS k JOIN 用户 AS p ON p.姓名 = k.姓名 "
                           "WHERE k.name_key = ? LIMIT 1");
    // With several names on one key, LIMIT 1 makes any one of them the answer.
    select.bind(1, nameKey);
    if (!select.step()) {
        return std::nullopt;
    }
    return select.column(0).toText();
}

// All keys go in one transaction; a name that already has a key gets the new one, since
// storeNameKey replaces.
void SqliteAccountStore::putNameKeys(const std::vector<std::pair<std::string, std::string>>& keys) {
    SqliteWriteTransaction transaction(db_, *gate_);
    for (const auto& [name, key] : keys) {
        storeNameKey(name, key);
    }
    transaction.commit();
}

std::vector<std::string> SqliteAccountStore::namesWithoutKey(const std::optional<std::string>& after,
                                                             std::size_t limit) {
    // Along the player table's key, so that each page starts where the last one ended.
    SqliteStatement select(db_, after ? "SELECT 姓名 FROM 用户 AS p WHERE 姓名 > ? AND NOT EXISTS "
                                        "(SELECT 1 FROM garden_name_keys AS k WHERE k.姓名 = p.姓名) "
                                        "ORDER BY 姓名 LIMIT ?"
                                      : "SELECT 姓名 FROM 用户 AS p WHERE 姓名 IS NOT NULL AND NOT EXISTS "
                                        "(SELECT 1 FROM garden_name_keys AS k WHERE k.姓名 = p.姓名) "
                                        "ORDER BY 姓名 LIMIT ?");
    // Parameter numbers shift with the query: with after, ?1 is the last name seen and ?2 the
    // limit; without it, ?1 is the limit.
    int next = 1;
    if (after) {
        select.bind(next++, std::string_view(*after));
    }
    select.bind(next, static_cast<std::int64_t>(limit));
    std::vector<std::string> names;
    while (select.step()) {
        names.push_back(select.column(0).toText());
    }
    return names;
}

// Nothing comes back when the name has no row in garden_accounts, even if the player exists.
std::optional<std::string> SqliteAccountStore::passwordHash(std::string_view name) {
    SqliteStatement select(db_, "SELECT password_hash FROM garden_accounts WHERE 姓名 = ?");
    select.bind(1, name);
    if (!select.step()) {
        return std::nullopt;
    }
    return select.column(0).toText();
}

// False, writing nothing, when no player has the name; otherwise the hash is replaced under the
// gate.
bool SqliteAccountStore::setPasswordHash(std::string_view name, std::string_view passwordHash) {
    SqliteWriteTransaction transaction(db_, *gate_);
    if (!playerExists(name)) {
        return false;
    }
    storeHash(name, passwordHash);
    transaction.commit();
    return true;
}

// The four columns come back as raw Values, whatever their stored types; nothing when no player
// has the name.
std::optional<PurseReader::Purse> SqliteAccountStore::purse(std::string_view name) {
    SqliteStatement select(db_, "SELECT 银两, 会员, 会员等级, w7 FROM 用户 WHERE 姓名 = ?");
    select.bind(1, name);
    if (!select.step()) {
        return std::nullopt;
    }
    return Purse{select.column(0), select.column(1), select.column(2), select.column(3)};
}

// garden_accounts does not exist before createTables has run; the two readers below then report no
// accounts instead of failing on the table.
bool SqliteAccountStore::hasAccountsTable() {
    SqliteStatement table(db_,
                          "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'garden_accounts'");
    return table.step();
}

std::int64_t SqliteAccountStore::accountCount() {
    if (!hasAccountsTable()) {
        return 0;
    }
    SqliteStatement count(db_, "SELECT count(*) FROM garden_accounts");
    count.step();
    // A count that does not read as an exact 64-bit whole number is reported as 0.
    return count.column(0).exactWhole64().value_or(0);
}

std::vector<AccountRow> SqliteAccountStore::accounts(const std::optional<std::string>& after,
                                                     std::size_t limit) {
    std::vector<AccountRow> rows;
    if (!hasAccountsTable()) {
        return rows;
    }
    SqliteStatement select(
        db_, after ? "SELECT 姓名, password_hash, created FROM garden_accounts WHERE 姓名 > ? "
                     "ORDER BY 姓名 LIMIT ?"
                   : "SELECT 姓名, password_hash, created FROM garden_accounts ORDER BY 姓名 LIMIT ?");
    // Paged by name as in namesWithoutKey: pass the last name of one page as after to get the
    // next.
    int next = 1;
    if (after) {
        select.bind(next++, std::string_view(*after));
    }
    select.bind(next, static_cast<std::int64_t>(limit));
    while (select.step()) {
        rows.push_back({select.column(0).toText(), select.column(1).toText(), select.column(2).toText()});
    }
    return rows;
}

// Imports rows in one transaction. With overwrite, an existing name takes the row's hash and
// created time; without it, the existing row is left alone.
std::size_t SqliteAccountStore::putAccounts(const std::vector<AccountRow>& rows, bool overwrite) {
    const char* sql = overwrite
                          ? "INSERT INTO garden_accounts (姓名, password_hash, created) VALUES (?, ?, ?) "
                            "ON CONFLICT (姓名) DO UPDATE SET password_hash = excluded.password_hash, "
                            "created = excluded.created"
                          : "INSERT INTO garden_accounts (姓名, password_hash, created) VALUES (?, ?, ?) "
                            "ON CONFLICT (姓名) DO NOTHING";
    std::size_t written = 0;
    SqliteWriteTransaction transaction(db_, *gate_);
    SqliteStatement put(db_, sql);
    for (const AccountRow& row : rows) {
        put.bind(1, std::string_view(row.name));
        put.bind(2, std::string_view(row.passwordHash));
        put.bind(3, std::string_view(row.created));
        put.step();
        // sqlite3_changes is 1 for a row inserted or updated and 0 for one skipped by DO NOTHING,
        // so 3 rows of which 1 name exists give 2 without overwrite and 3 with it.
        written += static_cast<std::size_t>(sqlite3_changes(db_.handle()));
        // Clears the step so the next row's values can be bound and run.
        put.reset();
    }
    transaction.commit();
    return written;
}

}  // namespace garden::store

namespace garden::store {

// Returned by value, so the caller holds the gate until its own scope ends; an empty lock owns
// nothing and releases nothing.
std::unique_lock<std::mutex> SqliteAccountStore::gateUnlessInBatch() {
    if (db_.inBatch()) {
        return {};  // the batch's writer holds the file's gate
    }
    return std::unique_lock(*gate_);
}

// The gate is held from before binding until after the step, and the statement comes from
// statements_, so repeated writes of one SQL text reuse a prepared statement.
void SqliteAccountStore::writeAlone(std::string_view sql, const std::function<void(SqliteStatement&)>& bind) {
    const auto gate = gateUnlessInBatch();
    SqliteStatement statement = statements_.kept(sql);
    bind(statement);
    statement.step();
}

void SqliteAccountStore::createSession(std::string_view idHash, std::string_view name,
                                       std::int64_t expiresAt) {
    writeAlone("INSERT INTO garden_sessions (id_hash, 姓名, expires_at) VALUES (?, ?, ?)",
               [&](SqliteStatement& insert) {
                   insert.bind(1, idHash);
                   insert.bind(2, name);
                   insert.bind(3, expiresAt);
               });
}

// Gives the session's player name while it lives. An expired row is deleted and gives nothing; a
// live one has its expiry moved to newExpiry only when that adds at least
// kSessionExpiryStepSeconds, so frequent requests do not each write.
std::optional<std::string> SqliteAccountStore::touchSession(std::string_view idHash, std::int64_t now,
                                                            std::int64_t newExpiry) {
    // Read without the gate; the writes below carry their own conditions in case the row changed
    // in between.
    auto row = readSession(idHash);
    if (!row) {
        return std::nullopt;
    }
    std::string name = std::move(row->name);
    const std::int64_t expiresAt = row->expiresAt;
    // At or before now counts as expired: a session ending at 100 is gone at now = 100, matching
    // liveSessions' expires_at > now.
    if (expiresAt <= now) {
        // The expires_at <= ? condition keeps a row that another request has just renewed.
        writeAlone("DELETE FROM garden_sessions WHERE id_hash = ? AND expires_at <= ?",
                   [&](SqliteStatement& remove) {
                       remove.bind(1, idHash);
                       remove.bind(2, now);
                   });
        return std::nullopt;
    }
    if (newExpiry - expiresAt >= kSessionExpiryStepSeconds) {
        // The expires_at < ? condition never shortens a session that another request pushed
        // further out.
        writeAlone("UPDATE garden_sessions SET expires_at = ? WHERE id_hash = ? AND expires_at < ?",
                   [&](SqliteStatement& update) {
                       update.bind(1, newExpiry);
                       update.bind(2, idHash);
                       update.bind(3, newExpiry);
                   });
    }
    return name;
}

// A row whose name is not text or whose expiry is not an exact whole number counts as no session.
std::optional<SessionStore::SessionRow> SqliteAccountStore::readSession(std::string_view idHash) {
    SqliteStatement select =
        statements_.kept("SELECT 姓名, expires_at FROM garden_sessions WHERE id_hash = ?");
    select.bind(1, idHash);
    if (!select.step()) {
        return std::nullopt;
    }
    const Value player = select.column(0);
    const auto expiry = select.column(1).exactWhole64();
    if (!player.isText() || !expiry) {
        return std::nullopt;
    }
    return SessionRow{player.toText(), *expiry};
}

void SqliteAccountStore::removeSession(std::string_view idHash) {
    writeAlone("DELETE FROM garden_sessions WHERE id_hash = ?",
               [&](SqliteStatement& remove) { remove.bind(1, idHash); });
}

// Counts sessions ending strictly after now, the same line touchSession draws.
std::int64_t SqliteAccountStore::liveSessions(std::int64_t now) {
    SqliteStatement count(db_, "SELECT count(*) FROM garden_sessions WHERE expires_at > ?");
    count.bind(1, now);
    count.step();
    return count.column(0).exactWhole64().value_or(0);
}

std::int64_t SqliteAccountStore::removeExpiredSessions(std::int64_t now, std::int64_t atMost) {
    // One statement is one write transaction: SQLite's write lock keeps two hosts' sweeps apart.
    writeAlone(
        "DELETE FROM garden_sessions WHERE id_hash IN "
        "(SELECT id_hash FROM garden_sessions WHERE expires_at <= ? LIMIT ?)",
        [&](SqliteStatement& remove) {
            remove.bind(1, now);
            remove.bind(2, atMost);
        });
    // The rows this DELETE removed, never more than atMost, since the subquery's LIMIT caps how
    // many ids it picks.
    return sqlite3_changes64(db_.handle());
}

namespace {

// The statement that spends one login attempt. A new bucket starts full less this attempt; an old
// one is refilled by the time since it was last spent (?3 the burst, ?4 the refill in ms, ?5 now;
// a clock behind the last host's gives nothing back) and spent when it holds a whole attempt.
const std::string& takeAttemptSql() {
    // The refill expression is spliced into the statement three times; in the upsert every copy
    // reads the row's old values, so all three agree.
    static const std::string refilled = "min(?3, a.tokens + max(?5 - a.updated_ms, 0) * 1.0 / ?4)";
    // Built once on first use and returned by reference, so each call hands the statement cache
    // the same text.
    static const std::string sql =
        "INSERT INTO garden_login_attempts AS a (kind, subject, tokens, updated_ms, passed) "
        "VALUES (?1, ?2, ?3 - 1, ?5, 1) "
        "ON CONFLICT (kind, subject) DO UPDATE SET "
        "tokens = CASE WHEN " +
        refilled + " >= 1 THEN " + refilled + " - 1 ELSE " + refilled +
        " END, "
        "passed = " +
        refilled +
        " >= 1, "
        "updated_ms = max(?5, a.updated_ms) "
        "RETURNING passed, tokens";
    return sql;
}

}  // namespace

std::optional<std::int64_t> SqliteAccountStore::takeAttempt(std::string_view kind, std::string_view subject,
                                                            Rule rule, std::int64_t nowMs) {
    // One statement, so one atomic step for every host of the file.
    bool passed = false;
    double tokens = 0;
    {
        // The gate is held only for this block, until the statement has run to its end.
        const auto gate = gateUnlessInBatch();
        SqliteStatement take = statements_.kept(takeAttemptSql());
        take.bind(1, kind);
        take.bind(2, subject);
        take.bind(3, rule.burst);
        // At least 1 ms, so the SQL's refill never divides by zero.
        take.bind(4, std::max<std::int64_t>(rule.refillMs, 1));
        take.bind(5, nowMs);
        if (!take.step()) {
            // An upsert with RETURNING gives one row whether it inserted or updated, so getting no
            // row is treated as a database failure.
            db_.failWith("counting a login attempt in garden_login_attempts (no row came back)");
        }
        passed = take.column(0).toNumber() != 0;
        tokens = take.column(1).toNumber();
        // Steps the statement to its end before the gate is released.
        while (take.step()) {
        }
    }
    // A passed attempt gives nothing; a refused one gives the milliseconds until the bucket holds
    // a whole attempt. With burst 5, refill 1000 ms and 0.3 tokens last spent 500 ms ago, the
    // refill is min(5, 0.3 + 0.5) = 0.8. That is under 1, so the attempt is refused, the tokens
    // stay 0.8 and the wait is (1 - 0.8) × 1000 = 200 ms. A new subject starts at 5 - 1 = 4 and
    // passes.
    if (passed) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>((1.0 - tokens) *
                                     static_cast<double>(std::max<std::int64_t>(rule.refillMs, 1)));
}

// Drops buckets last touched at or before beforeMs; a later attempt by the same subject then
// starts a new, full bucket.
void SqliteAccountStore::forgetAttemptsBefore(std::int64_t beforeMs) {
    writeAlone("DELETE FROM garden_login_attempts WHERE updated_ms <= ?",
               [&](SqliteStatement& remove) { remove.bind(1, beforeMs); });
}

// Steps through every row of kReadEveryTableSql and discards them, returning nothing.
void SqliteAccountStore::readEveryTable() {
    SqliteStatement read = statements_.kept(kReadEveryTableSql);
    while (read.step()) {
    }
}

}  // namespace garden::store
