#include "store/sqlite/sqlite_database.h"

#include "myhua/frame/ascii.h"
#include "myhua/frame/failure.h"
#include "store/sqlite/sqlite_durability.h"
#include "store/sqlite/sqlite_file_access.h"

namespace garden::store {

namespace {

bool declaredBoolean(const char* declared) {
    if (declared == nullptr) {
        return false;
    }
    const std::string_view d(declared);
    for (std::size_t i = 0; i + 4 <= d.size(); ++i) {
        if (ascii::equalsIgnoringCase(d.substr(i, 4), "BOOL")) {
            return true;
        }
    }
    return ascii::equalsIgnoringCase(d, "BIT") || ascii::equalsIgnoringCase(d, "YESNO");
}

// A failure that a file's permissions explain is said as a permission problem, not as the SQL that met it.
bool mayBePermissions(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_READONLY || primary == SQLITE_CANTOPEN || primary == SQLITE_PERM;
}

}  // namespace

SqliteDatabase::SqliteDatabase(const std::string& path, bool create) : path_(path) {
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (create) {
        flags |= SQLITE_OPEN_CREATE;
    }
    if (auto problem = missingFolderProblem(path)) {
        fail(error::kInvalidConnection, "Cannot open the SQLite database '" + path + "': " + *problem);
    }
    const int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close_v2(db_);
        db_ = nullptr;
        if (auto problem = permissionProblem(path)) {
            fail(error::kInvalidConnection, "Cannot open the SQLite database '" + path + "': " + *problem);
        }
        fail(error::kInvalidConnection,
             "Cannot open the SQLite database '" + path + "': " + message +
                 (create ? "" : " (create it with: garden init --db " + path + ")"));
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    try {
        run("PRAGMA journal_mode=WAL");
        // Every connection may write, and the setting is the connection's own: each one says it.
        run(sqliteDurability() == Durability::Full ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
        // No memory map of the file: a connection that sees another's commit at the start of its
        // next transaction unmaps and maps the whole file again, and with the host's many
        // connections and writes that cost more (TLB shootdowns on every core) than the read
        // calls it saves; with a million players the lookups were as fast without it.
    } catch (...) {
        // A file that opens but is no database fails here; no destructor runs for a constructor
        // that throws, so the handle is closed now.
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw;
    }
}

SqliteDatabase::~SqliteDatabase() {
    sqlite3_close_v2(db_);
}

void SqliteDatabase::run(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message != nullptr ? message : sqlite3_errmsg(db_);
        sqlite3_free(message);
        failOnPermissions();
        fail(error::kDatabase, "SQLite error in '" + std::string(sql) + "' on " + path_ + ": " + text);
    }
}

void SqliteDatabase::failOnPermissions() {
    if (mayBePermissions(sqlite3_extended_errcode(db_))) {
        if (auto problem = permissionProblem(path_)) {
            fail(error::kDatabase, "Cannot use the SQLite database '" + path_ + "': " + *problem);
        }
    }
}

void SqliteDatabase::failWith(std::string_view what) {
    failOnPermissions();
    fail(error::kDatabase, "SQLite error " + std::string(what) + " on " + path_ + ": " + sqlite3_errmsg(db_));
}

SqliteStatement::SqliteStatement(SqliteDatabase& db, std::string_view sql) : db_(db) {
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db.handle(), sql.data(), static_cast<int>(sql.size()), &stmt_, &tail) !=
        SQLITE_OK) {
        db.failWith("preparing '" + std::string(sql.substr(0, 200)) + "'");
    }
    const std::size_t used = static_cast<std::size_t>(tail - sql.data());
    if (stmt_ == nullptr || !ascii::onlySpaceOr(sql.substr(used), ';')) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        fail(error::kDatabase, "Refused SQL text: it must hold exactly one statement");
    }
}

SqliteStatement::~SqliteStatement() {
    if (kept_) {
        if (stmt_ != nullptr) {
            sqlite3_reset(stmt_);
            sqlite3_clear_bindings(stmt_);
        }
        return;
    }
    sqlite3_finalize(stmt_);
}

void SqliteStatement::bind(int index, std::string_view text) {
    if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) !=
        SQLITE_OK) {
        db_.failWith("binding a text");
    }
}

void SqliteStatement::bind(int index, std::int64_t n) {
    if (sqlite3_bind_int64(stmt_, index, n) != SQLITE_OK) {
        db_.failWith("binding a number");
    }
}

void SqliteStatement::bind(int index, const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Null:
            if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) {
                db_.failWith("binding a null");
            }
            return;
        case Value::Kind::Integer:
            // Exactly: a whole number beyond 2^53 does not survive a trip through a double.
            bind(index, *v.exactWhole64());
            return;
        case Value::Kind::Boolean:
            // Yes/no is stored as the page engine's numbers: -1 for yes, 0 for no.
            bind(index, std::int64_t{*v.toYesNo() ? -1 : 0});
            return;
        default:
            bind(index, std::string_view(v.toText()));
            return;
    }
}

bool SqliteStatement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    db_.failWith("running '" + (kept_ ? std::string(text_) : std::string(sqlite3_sql(stmt_))).substr(0, 200) +
                 "'");
}

void SqliteStatement::reset() {
    // A failed step has failed already; what sqlite3_reset gives back repeats it.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

int SqliteStatement::columnCount() {
    return sqlite3_column_count(stmt_);
}

std::string SqliteStatement::columnName(int i) {
    return sqlite3_column_name(stmt_, i);
}

Value SqliteStatement::column(int i) {
    switch (sqlite3_column_type(stmt_, i)) {
        case SQLITE_NULL:
            return Value::null();
        case SQLITE_INTEGER: {
            const std::int64_t n = sqlite3_column_int64(stmt_, i);
            if (declaredBoolean(sqlite3_column_decltype(stmt_, i))) {
                return Value::boolean(n != 0);
            }
            return Value::integer(n);
        }
        case SQLITE_FLOAT:
            return Value::real(sqlite3_column_double(stmt_, i));
        default: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
            const int size = sqlite3_column_bytes(stmt_, i);
            return Value::text(std::string(text != nullptr ? text : "", static_cast<std::size_t>(size)));
        }
    }
}

}  // namespace garden::store
