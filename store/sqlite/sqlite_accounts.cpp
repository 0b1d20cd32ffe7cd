#include "store/sqlite/sqlite_accounts.h"

#include <mutex>

#include "myhua/frame/failure.h"
#include "store/sqlite/write_gate.h"

namespace garden::store {

namespace {

// A write transaction that takes the file's write gate first, like the component's, and rolls
// back unless committed.
class WriteTransaction {
  public:
    WriteTransaction(SqliteDatabase& db, const std::string& path) : db_(db), gate_(*writeGateFor(path)) {
        db_.run("BEGIN IMMEDIATE");
    }
    ~WriteTransaction() {
        if (!committed_) {
            try {
                db_.run("ROLLBACK");
            } catch (const Failure&) {
            }
        }
    }
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;
    void commit() {
        db_.run("COMMIT");
        committed_ = true;
    }

  private:
    SqliteDatabase& db_;
    std::unique_lock<std::mutex> gate_;
    bool committed_ = false;
};

}  // namespace

void SqliteAccountStore::createTables() {
    db_.run(
        "CREATE TABLE IF NOT EXISTS garden_accounts ("
        "姓名 TEXT NOT NULL PRIMARY KEY, "
        "password_hash TEXT NOT NULL, "
        "created TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP)");
}

bool SqliteAccountStore::playerExists(std::string_view name) {
    SqliteStatement select(db_, "SELECT 1 FROM 用户 WHERE 姓名 = ?");
    select.bind(1, name);
    return select.step();
}

void SqliteAccountStore::storeHash(std::string_view name, std::string_view passwordHash) {
    SqliteStatement account(db_,
                            "INSERT OR REPLACE INTO garden_accounts (姓名, password_hash) VALUES (?, ?)");
    account.bind(1, name);
    account.bind(2, passwordHash);
    account.step();
}

bool SqliteAccountStore::signUp(std::string_view name, std::string_view passwordHash,
                                std::int64_t startingSilver) {
    WriteTransaction transaction(db_, path_);
    if (playerExists(name)) {
        return false;
    }
    SqliteStatement player(db_, "INSERT INTO 用户 (姓名, 银两, 会员, 会员等级) VALUES (?, ?, 0, 0)");
    player.bind(1, name);
    player.bind(2, startingSilver);
    player.step();
    storeHash(name, passwordHash);
    transaction.commit();
    return true;
}

std::optional<std::string> SqliteAccountStore::passwordHash(std::string_view name) {
    SqliteStatement select(db_, "SELECT password_hash FROM garden_accounts WHERE 姓名 = ?");
    select.bind(1, name);
    if (!select.step()) {
        return std::nullopt;
    }
    return select.column(0).toText();
}

bool SqliteAccountStore::setPasswordHash(std::string_view name, std::string_view passwordHash) {
    WriteTransaction transaction(db_, path_);
    if (!playerExists(name)) {
        return false;
    }
    storeHash(name, passwordHash);
    transaction.commit();
    return true;
}

std::optional<AccountStore::Purse> SqliteAccountStore::purse(std::string_view name) {
    SqliteStatement select(db_, "SELECT 银两, 会员, 会员等级, w7 FROM 用户 WHERE 姓名 = ?");
    select.bind(1, name);
    if (!select.step()) {
        return std::nullopt;
    }
    return Purse{select.column(0), select.column(1), select.column(2), select.column(3)};
}

}  // namespace garden::store
