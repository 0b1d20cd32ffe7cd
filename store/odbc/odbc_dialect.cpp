/*
 * Turns what a driver reports about its database into an OdbcDialect, and builds the extra SQL
 * that dialect needs. It writes the savepoint statements of each savepoint style and rewrites a
 * select so that it locks its rows. dialectFor starts every database at the strongest isolation
 * offered, then sets row locks, savepoints, write isolation, SQLite transactions and the file lock
 * by the lower-cased product name. lockingSelect uses the two scanners in the anonymous namespace
 * to recognize a select and to find where its first table's name ends.
 */
#include "store/odbc/odbc_dialect.h"

#include <optional>

#include "myhua/frame/ascii.h"
#include "store/odbc/odbc_api.h"

namespace garden::store {

namespace {

// The text of a select without its end's blanks and ';', or nothing when it is no select.
std::optional<std::string_view> selectText(std::string_view sql) {
    std::string_view rest = ascii::trimSpace(sql);
    // The word must be followed by a blank: "  SELECT a FROM t; " becomes "SELECT a FROM t", while
    // "selectx ..." or a bare "select" give nothing.
    if (rest.size() < 7 || !ascii::isSpace(rest[6]) ||
        !ascii::equalsIgnoringCase(rest.substr(0, 6), "select")) {
        return std::nullopt;
    }
    // Trailing ';' and blanks are removed so that a lock clause added after them stays inside the
    // statement.
    while (!rest.empty() && (ascii::isSpace(rest.back()) || rest.back() == ';')) {
        rest.remove_suffix(1);
    }
    return rest;
}

// Where the first table's name after " from " ends, outside quotes; npos when there is none.
std::size_t endOfFirstTable(std::string_view select) {
    char quote = 0;
    // i + 6 <= size leaves room for a blank, "from" and a blank after it.
    for (std::size_t i = 0; i + 6 <= select.size(); ++i) {
        const char c = select[i];
        // Inside quotes nothing counts as the keyword; the same quote character closes them, so a
        // doubled quote only closes and reopens.
        if (quote != 0) {
            if (c == quote) {
                quote = 0;
            }
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            continue;
        }
        // In "select a from t where x=1" the blank before "from" matches; the scan skips to "t"
        // and returns the index just after it.
        if (ascii::isSpace(c) && ascii::equalsIgnoringCase(select.substr(i + 1, 4), "from") &&
            i + 5 < select.size() && ascii::isSpace(select[i + 5])) {
            std::size_t at = i + 5;
            while (at < select.size() && ascii::isSpace(select[at])) {
                ++at;
            }
            const std::size_t start = at;
            while (at < select.size() && !ascii::isSpace(select[at]) && select[at] != ',' &&
                   select[at] != ';') {
                ++at;
            }
            // A "from" followed only by blanks gives npos.
            return at > start ? at : std::string_view::npos;
        }
    }
    return std::string_view::npos;
}

}  // namespace

std::string OdbcDialect::savepointStatement(std::string_view s) const {
    switch (savepoints) {
        case Savepoints::Standard:
            return "SAVEPOINT " + std::string(s);
        case Savepoints::SqlServer:
            return "SAVE TRANSACTION " + std::string(s);
        case Savepoints::None:
            break;
    }
    // The empty text for None is never run: guarded skips savepoints altogether for that style.
    return {};
}

std::string OdbcDialect::rollbackToSavepointStatement(std::string_view s) const {
    switch (savepoints) {
        case Savepoints::Standard:
            return "ROLLBACK TO SAVEPOINT " + std::string(s);
        case Savepoints::SqlServer:
            return "ROLLBACK TRANSACTION " + std::string(s);
        case Savepoints::None:
            break;
    }
    return {};
}

std::string OdbcDialect::releaseSavepointStatement(std::string_view s) const {
    // SqlServer and None give an empty text, which guarded does not run.
    return savepoints == Savepoints::Standard ? "RELEASE SAVEPOINT " + std::string(s) : std::string();
}

std::string OdbcDialect::lockingSelect(std::string_view sql) const {
    const std::optional<std::string_view> select = selectText(sql);
    // Not a select, or no lock style: the text goes out unchanged, its ';' included.
    if (!select || rowLock == RowLock::None) {
        return std::string(sql);
    }
    if (rowLock == RowLock::ForUpdate) {
        // On a line of its own, so that a line comment at the end of the text cannot swallow it.
        return std::string(*select) + "\nFOR UPDATE";
    }
    const std::size_t table = endOfFirstTable(*select);
    if (table == std::string_view::npos) {
        // With no table found the select is sent without a lock rather than with a misplaced hint.
        return std::string(sql);
    }
    // "select a from t where x=1" becomes "select a from t WITH (UPDLOCK, ROWLOCK) where x=1";
    // with "from t1, t2" only t1 gets the hint.
    return std::string(select->substr(0, table)) + " WITH (UPDLOCK, ROWLOCK)" +
           std::string(select->substr(table));
}

std::uint32_t strongestIsolation(std::uint32_t options) {
    // Levels are tried strongest first, so a mask with read committed and repeatable read gives
    // repeatable read; a mask with none of the four gives 0.
    for (const std::uint32_t level :
         {SQL_TXN_SERIALIZABLE, SQL_TXN_REPEATABLE_READ, SQL_TXN_READ_COMMITTED, SQL_TXN_READ_UNCOMMITTED}) {
        if ((options & level) != 0) {
            return level;
        }
    }
    return 0;
}

OdbcDialect dialectFor(const DriverFacts& facts) {
    OdbcDialect d;
    d.name = facts.dbmsName.empty() ? std::string("an unnamed database") : facts.dbmsName;
    d.transactions = facts.transactionCapable != SQL_TC_NONE;
    d.isolation = strongestIsolation(facts.isolationOptions);
    d.writeIsolation = d.isolation;
    // Matching is exact after lower-casing: "PostgreSQL" matches, but a name with anything added
    // falls to the defaults.
    const std::string product = ascii::lowerCase(facts.dbmsName);
    if (product == "sqlite") {
        d.sqliteTransactions = true;
    } else if (product == "postgresql") {
        d.rowLock = OdbcDialect::RowLock::ForUpdate;
        // Lowered only when the driver offers read committed; otherwise writers keep the strongest
        // level.
        if ((facts.isolationOptions & SQL_TXN_READ_COMMITTED) != 0) {
            d.writeIsolation = SQL_TXN_READ_COMMITTED;
        }
    } else if (product == "mysql" || product == "mariadb") {
        d.rowLock = OdbcDialect::RowLock::ForUpdate;
        // InnoDB's serializable makes every plain select a locking one, so that a page that only
        // reads would hold up the writers; repeatable read is its snapshot.
        if ((facts.isolationOptions & SQL_TXN_REPEATABLE_READ) != 0) {
            d.isolation = SQL_TXN_REPEATABLE_READ;
            d.writeIsolation = SQL_TXN_REPEATABLE_READ;
        }
    } else if (product == "microsoft sql server") {
        d.savepoints = OdbcDialect::Savepoints::SqlServer;
        d.rowLock = OdbcDialect::RowLock::UpdateHints;
    } else if (product == "access") {
        d.savepoints = OdbcDialect::Savepoints::None;
        d.fileLock = true;
    }
    // Checked last so that it overrides every product's savepoint style, since without
    // transactions there is nothing to roll back to.
    if (!d.transactions) {
        d.savepoints = OdbcDialect::Savepoints::None;
    }
    return d;
}

}  // namespace garden::store
