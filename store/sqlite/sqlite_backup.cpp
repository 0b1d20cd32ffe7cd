#include "store/sqlite/sqlite_backup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "myhua/frame/failure.h"
#include "store/sqlite/sqlite_database.h"

namespace garden::store {

namespace {

// Pages copied per step: a progress line every 4 MiB of 4 KiB pages.
constexpr int kPagesPerStep = 1024;

// The byte of PATH-shm on which every connection to a WAL database holds a read lock while it is
// open (SQLite's unix VFS: the shm lock slots start at byte 120, eight of them, then this one).
constexpr off_t kDeadManByte = 128;

struct BackupHandle {
    sqlite3_backup* backup;
    ~BackupHandle() { sqlite3_backup_finish(backup); }
};

std::int64_t countPlayers(SqliteDatabase& db) {
    SqliteStatement count(db, "SELECT count(*) FROM 用户");
    count.step();
    return count.column(0).exactWhole64().value_or(0);
}

void quickCheck(SqliteDatabase& db, const std::string& what) {
    SqliteStatement check(db, "PRAGMA quick_check");
    std::string verdict = check.step() ? check.column(0).toText() : std::string("no answer");
    if (verdict != "ok") {
        fail(error::kInternal, what + " failed SQLite's quick_check: " + verdict);
    }
}

// Copies every page of `from` into `to` in steps, telling progress after each.
std::int64_t copyPages(SqliteDatabase& from, SqliteDatabase& to, const ProgressReport& progress) {
    BackupHandle step{sqlite3_backup_init(to.handle(), "main", from.handle(), "main")};
    if (step.backup == nullptr) {
        to.failWith("starting the copy");
    }
    for (;;) {
        const int rc = sqlite3_backup_step(step.backup, kPagesPerStep);
        const std::int64_t total = sqlite3_backup_pagecount(step.backup);
        if (progress) {
            progress({total - sqlite3_backup_remaining(step.backup), total});
        }
        if (rc == SQLITE_DONE) {
            return total;
        }
        if (rc != SQLITE_OK && rc != SQLITE_BUSY && rc != SQLITE_LOCKED) {
            to.failWith("copying the pages");
        }
    }
}

// Puts a file (or a folder's list of names) on the disk before the backup is called done.
void syncFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        const int error = errno;
        if (fd >= 0) {
            ::close(fd);
        }
        fail(error::kDatabase, "Cannot sync '" + path + "' to the disk: " +
                                   std::error_code(error, std::generic_category()).message());
    }
    ::close(fd);
}

std::int64_t fileSize(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : static_cast<std::int64_t>(size);
}

}  // namespace

bool sqliteInUseElsewhere(const std::string& path) {
    const std::string shm = path + "-shm";
    const int fd = ::open(shm.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;  // no shared memory: nobody has it open in WAL mode
    }
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = kDeadManByte;
    probe.l_len = 1;
    const bool held = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

BackupResult backupSqlite(const std::string& path, const std::string& target,
                          const ProgressReport& progress) {
    if (std::filesystem::exists(target)) {
        fail(error::kInvalidConnection,
             "The backup file '" + target +
                 "' exists already: name a new file (a backup never overwrites one)");
    }
    if (!std::filesystem::exists(path)) {
        fail(error::kInvalidConnection, "There is no SQLite database '" + path + "' to back up");
    }
    const std::string partial = target + ".partial";
    std::filesystem::remove(partial);
    BackupResult result;
    {
        SqliteDatabase source(path, /*create=*/false);
        // One read transaction over the whole copy: its snapshot is what the backup holds, whatever
        // other processes commit meanwhile.
        source.run("BEGIN");
        result.players = countPlayers(source);
        SqliteDatabase copy(partial, /*create=*/true);
        // The copy is a new file nobody else reads until it has its name: its pages go straight
        // into it, not through a log first (twice the writes), and it is synced once at the end.
        copy.run("PRAGMA journal_mode=OFF");
        copy.run("PRAGMA synchronous=OFF");
        result.pages = copyPages(source, copy, progress);
        source.run("COMMIT");
        quickCheck(copy, "The copy");
    }
    std::filesystem::remove(partial + "-wal");
    std::filesystem::remove(partial + "-shm");
    syncFile(partial);
    std::filesystem::rename(partial, target);
    syncFile(std::filesystem::path(target).parent_path().empty()
                 ? std::string(".")
                 : std::filesystem::path(target).parent_path().string());
    result.bytes = fileSize(target);
    return result;
}

BackupResult restoreSqlite(const std::string& source, const std::string& path,
                           const ProgressReport& progress) {
    if (!std::filesystem::exists(source)) {
        fail(error::kInvalidConnection, "There is no backup file '" + source + "'");
    }
    if (sqliteInUseElsewhere(path)) {
        fail(error::kInvalidConnection, "The database '" + path +
                                            "' is in use by another process (a running garden serve?): stop "
                                            "it first, then restore");
    }
    BackupResult result;
    SqliteDatabase backup(source, /*create=*/false);
    quickCheck(backup, "The backup '" + source + "'");
    backup.run("BEGIN");
    result.players = countPlayers(backup);
    SqliteDatabase database(path, /*create=*/true);
    result.pages = copyPages(backup, database, progress);
    backup.run("COMMIT");
    database.run("PRAGMA wal_checkpoint(TRUNCATE)");
    result.bytes = fileSize(path);
    return result;
}

}  // namespace garden::store
