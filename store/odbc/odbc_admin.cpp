/*
 * Carries out the operator's work on the player table over ODBC: creating it, reading, adding and
 * updating single players, counting, paging and bulk loading. Each method opens its own
 * OdbcStatement on the shared OdbcDatabase, binds values to its ? markers in order and executes
 * the statement. Only putPlayers groups its writes, through the ManualCommit guard, which turns
 * autocommit off for as long as it lives.
 */
#include "store/odbc/odbc_admin.h"

#include "myhua/frame/ascii.h"
#include "myhua/frame/failure.h"
#include "store/odbc/odbc_api.h"

namespace garden::store {

namespace {

// The driver's manual-commit mode for one batch of writes: rolled back unless committed, and the
// connection back in autocommit afterwards.
class ManualCommit {
  public:
    // A failure here throws through failWith before the guard has been built, so its destructor
    // does not run and autocommit stays as it was.
    explicit ManualCommit(OdbcDatabase& db) : db_(db) {
        if (!succeeded(SQLSetConnectAttr(db_.handle(), SQL_ATTR_AUTOCOMMIT,
                                         attributeValue(SQL_AUTOCOMMIT_OFF), 0))) {
            db_.failWith(SQL_HANDLE_DBC, db_.handle(), "starting a transaction");
        }
    }
    // Without a commit, every write since the constructor is rolled back, as when putPlayers
    // throws partway; autocommit is restored either way, and neither return code is checked.
    ~ManualCommit() {
        if (!committed_) {
            SQLEndTran(SQL_HANDLE_DBC, db_.handle(), SQL_ROLLBACK);
        }
        SQLSetConnectAttr(db_.handle(), SQL_ATTR_AUTOCOMMIT, attributeValue(SQL_AUTOCOMMIT_ON), 0);
    }
    ManualCommit(const ManualCommit&) = delete;
    ManualCommit& operator=(const ManualCommit&) = delete;
    // committed_ is set only after SQLEndTran succeeds, so a failed commit still rolls back in the
    // destructor.
    void commit() {
        if (!succeeded(SQLEndTran(SQL_HANDLE_DBC, db_.handle(), SQL_COMMIT))) {
            db_.failWith(SQL_HANDLE_DBC, db_.handle(), "committing");
        }
        committed_ = true;
    }

  private:
    static bool succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }
    OdbcDatabase& db_;
    bool committed_ = false;
};

}  // namespace

void OdbcPlayerAdmin::createTables() {
    // An existing table is kept as it is, whatever its columns, so a second call creates nothing.
    if (readPlayerTableExists()) {
        return;
    }
    // A yes/no column: MySQL's and MariaDB's BOOLEAN is a small number, their BIT(1) a bit.
    const std::string product = ascii::lowerCase(db_.productName());
    // The product name is compared in lower case, so "MySQL" matches; every other product gets
    // BOOLEAN.
    const std::string yesNo = product == "mysql" || product == "mariadb" ? "BIT(1)" : "BOOLEAN";
    // hua and w7 have no default, so a row added by addPlayer holds NULL there until setGarden or
    // setItems writes it.
    db_.run(
        "CREATE TABLE 用户 ("
        "姓名 VARCHAR(255) NOT NULL PRIMARY KEY, "
        "银两 BIGINT DEFAULT 0, "
        "会员 " +
        yesNo +
        " DEFAULT FALSE, "
        "会员等级 BIGINT DEFAULT 0, "
        "hua TEXT, "
        "w7 TEXT)");
}

// Any Failure from the probe, not only a missing table, counts as absent; since 1=0 is false, the
// statement reads no row.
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
    // A duplicate name fails with kInvalidProcedureCall before any write; otherwise the four given
    // columns are inserted, and the rest take their defaults.
    if (readPlayer(player.name)) {
        fail(error::kInvalidProcedureCall, "A player named '" + player.name + "' exists already");
    }
    OdbcStatement insert(db_);
    insert.bind(1, Value::text(player.name));
    insert.bind(2, Value::integer(player.silver));
    insert.bind(3, Value::boolean(player.member));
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
    // Column 0 is read as text; the other five are handed on as Values, as the driver returns
    // them.
    return PlayerRow{select.column(0).toText(), select.column(1), select.column(2),
                     select.column(3),          select.column(4), select.column(5)};
}

// The value binds to the first marker and the name to the second, so each sql has SET column = ?
// before WHERE 姓名 = ?. The result is false when no row has that name.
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

std::int64_t OdbcPlayerAdmin::playerCount() {
    OdbcStatement count(db_);
    count.execute("SELECT count(*) FROM 用户");
    // An empty result, or a count that is not an exact 64-bit whole number, gives 0.
    return count.fetch() ? count.column(0).exactWhole64().value_or(0) : 0;
}

std::vector<PlayerRow> OdbcPlayerAdmin::players(const std::optional<std::string>& after, std::size_t limit) {
    // Without LIMIT, which not every database behind ODBC spells so: the page ends where the
    // fetching stops.
    OdbcStatement select(db_);
    // The key is bound only when given, to match the query that has the marker; rows come in name
    // order strictly after it, so passing a page's last name returns the next page.
    if (after) {
        select.bind(1, Value::text(*after));
    }
    select.execute(after ? "SELECT 姓名, 银两, 会员, 会员等级, hua, w7 FROM 用户 WHERE 姓名 > ? ORDER BY 姓名"
                         : "SELECT 姓名, 银两, 会员, 会员等级, hua, w7 FROM 用户 ORDER BY 姓名");
    std::vector<PlayerRow> rows;
    // Fetching stops at limit rows; a limit of 0 returns an empty page without fetching.
    while (rows.size() < limit && select.fetch()) {
        rows.push_back({select.column(0).toText(), select.column(1), select.column(2), select.column(3),
                        select.column(4), select.column(5)});
    }
    return rows;
}

std::size_t OdbcPlayerAdmin::putPlayers(const std::vector<PlayerRow>& rows, bool overwrite) {
    ManualCommit transaction(db_);
    std::size_t written = 0;
    for (const PlayerRow& row : rows) {
        // Each row is looked up first to choose between UPDATE and INSERT; with overwrite false,
        // existing players are skipped and add nothing to the count.
        const bool exists = readPlayer(row.name).has_value();
        if (exists && !overwrite) {
            continue;
        }
        // Both statements bind the name last, so one bind order serves the UPDATE's WHERE and the
        // INSERT's last column.
        OdbcStatement put(db_);
        put.bind(1, row.silver);
        put.bind(2, row.member);
        put.bind(3, row.level);
        put.bind(4, row.garden);
        put.bind(5, row.items);
        put.bind(6, Value::text(row.name));
        put.execute(exists
                        ? "UPDATE 用户 SET 银两 = ?, 会员 = ?, 会员等级 = ?, hua = ?, w7 = ? WHERE 姓名 = ?"
                        : "INSERT INTO 用户 (银两, 会员, 会员等级, hua, w7, 姓名) VALUES (?, ?, ?, ?, ?, ?)");
        // changedRows is summed, so 3 new rows and 2 overwritten ones return 5.
        written += static_cast<std::size_t>(put.changedRows());
    }
    // All rows commit together; a throw before this point rolls back every row of the call.
    transaction.commit();
    return written;
}

}  // namespace garden::store
