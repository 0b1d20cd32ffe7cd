/*
 * Test support for fuzz targets built around one SQLite file. ScratchDatabase makes the file and
 * its tables once per process and keeps a PlayerAdmin open on it, while exec and rawRow each open
 * and close their own SQLite connection. Every connection CountingEngines makes writes into
 * counters on that one engines object. broken is how helpers and targets report a failed
 * expectation.
 */
#include "fuzz/support/scratch_store.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace garden::fuzzing {

void broken(const std::string& what) {
    std::fprintf(stderr, "\n==fuzz== broken expectation: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

ScratchDatabase::ScratchDatabase() {
    // In memory where the machine has a tmpfs: every input commits, and a disk's fsync would make
    // the dud target some ten times slower.
    std::error_code noShm;
    const auto base = std::filesystem::is_directory("/dev/shm", noShm)
                          ? std::filesystem::path("/dev/shm")
                          : std::filesystem::temp_directory_path();
    // The process id in the folder name keeps parallel fuzz processes apart, and remove_all first
    // clears a folder left behind by an earlier process with the same id.
    folder_ = base / ("garden-fuzz-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    path_ = (folder_ / "players.db").string();
    admin_ = store::openPlayerAdmin(path_, /*create=*/true);
    admin_->createTables();
    store::openAccountStore(path_, /*create=*/false)->createTables();
}

ScratchDatabase::~ScratchDatabase() {
    // The admin store is destroyed before the folder is removed.
    admin_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

void ScratchDatabase::exec(const std::string& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path_.c_str(), &db) != SQLITE_OK) {
        broken("cannot open the scratch database " + path_);
    }
    // Waits up to 5000 ms for a lock held by another connection, such as the admin store's,
    // instead of failing at once.
    sqlite3_busy_timeout(db, 5000);
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    const std::string text = message != nullptr ? message : "";
    sqlite3_free(message);
    sqlite3_close(db);
    if (rc != SQLITE_OK) {
        broken("the scratch database refused \"" + sql + "\": " + text);
    }
}

std::string ScratchDatabase::rawRow(std::string_view name) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path_.c_str(), &db) != SQLITE_OK) {
        broken("cannot open the scratch database " + path_);
    }
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM 用户 WHERE 姓名 = ?", -1, &select, nullptr);
    sqlite3_bind_text(select, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    std::string row;
    if (sqlite3_step(select) == SQLITE_ROW) {
        for (int c = 0; c < sqlite3_column_count(select); ++c) {
            // Each column is written as its storage class number, a colon, its bytes and a 0x1f
            // separator, so a text and a number with the same digits give different rows.
            row += std::to_string(sqlite3_column_type(select, c)) + ":";
            const auto* bytes = static_cast<const char*>(sqlite3_column_blob(select, c));
            row.append(bytes != nullptr ? bytes : "",
                       static_cast<std::size_t>(sqlite3_column_bytes(select, c)));
            row += '\x1f';
        }
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    return row;
}

namespace {

bool chargesSilver(std::string_view sql) {
    // Only statements that begin with exactly this text count as charges; different spacing or
    // case is not recognised.
    return sql.rfind("update 用户 set 银两=银两-1000,", 0) == 0;
}

class CountingConnection final : public store::ForwardingConnection {
  public:
    CountingConnection(std::unique_ptr<EngineConnection> real, CountingEngines& counts)
        : ForwardingConnection(std::move(real)), counts_(counts) {}

    void begin(Transaction kind) override {
        ForwardingConnection::begin(kind);
        counts_.inTransaction = true;
        counts_.pendingCharges = 0;
    }
    void commit() override {
        ForwardingConnection::commit();
        // Charges move to committed only after the real commit returns; a commit that throws
        // leaves them pending.
        counts_.committedCharges += counts_.pendingCharges;
        counts_.pendingCharges = 0;
        counts_.inTransaction = false;
    }
    void rollback() override {
        // Pending charges are dropped before forwarding, so none are counted even if the rollback
        // throws.
        counts_.pendingCharges = 0;
        counts_.inTransaction = false;
        ForwardingConnection::rollback();
    }
    void execute(std::string_view sql) override {
        ForwardingConnection::execute(sql);
        if (chargesSilver(sql)) {
            if (counts_.inTransaction) {
                ++counts_.pendingCharges;
            } else {
                ++counts_.committedCharges;
            }
        }
    }

  private:
    CountingEngines& counts_;
};

}  // namespace

std::unique_ptr<EngineConnection> CountingEngines::connect(std::string_view connectionString) {
    return std::make_unique<CountingConnection>(ForwardingEngines::connect(connectionString), *this);
}

double ListedRandom::nextFraction() {
    if (fractions_.empty()) {
        return 0.0;
    }
    // Past the end of the list, next_ keeps growing but the index is clamped to the last fraction:
    // with {0.2, 0.7}, the calls give 0.2, 0.7, 0.7, and so on.
    const double f = fractions_[std::min(next_, fractions_.size() - 1)];
    ++next_;
    return f;
}

}  // namespace garden::fuzzing
