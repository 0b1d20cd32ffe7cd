#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace garden::testing {

// A SQLite VFS over the system's own that models a power cut, as SQLite's crash tests do.
//
// For every database and write-ahead log file under a folder it keeps what the disk holds for
// certain (the contents at the last xSync) and the writes and truncations made since. Every xWrite
// and xSync of those files is one event; when the event numbered `cutAt` comes, the power goes:
// that event and every later write, sync, truncation or deletion fails, and what the disk holds
// after the cut is decided then. Each write since the file's last sync is kept, lost, or torn at a
// 512-byte sector boundary (its first sectors kept, the rest lost), each chosen by a seeded draw;
// each truncation is kept or lost. Once every connection is closed, restore() puts the files as the
// disk holds them after the cut (the shared-memory index, which lives in memory, is gone) so that
// the database can be opened again.
//
// While installed it is the process's default VFS; the destructor puts the previous one back.
class PowerCutVfs {
  public:
    static constexpr std::int64_t kSectorBytes = 512;
    static constexpr std::int64_t kNever = -1;

    explicit PowerCutVfs(std::string folder);
    ~PowerCutVfs();
    PowerCutVfs(const PowerCutVfs&) = delete;
    PowerCutVfs& operator=(const PowerCutVfs&) = delete;

    // Starts again with no file open: what is on the disk now is there for certain, counting
    // starts from event 1, and the cut comes at event cutAt (kNever: no cut). The draws for the
    // writes lost at the cut follow seed.
    void arm(std::int64_t cutAt, std::uint64_t seed);
    // Writes and syncs of the folder's files so far.
    std::int64_t events();
    bool cut();
    // Writes the files as the disk holds them after the cut; every connection must be closed.
    // Without a cut it does nothing. Afterwards nothing is tracked until files are opened again.
    void restore();
    // What the cuts so far did to the writes they found unsynced.
    struct Tally {
        std::int64_t kept = 0;
        std::int64_t lost = 0;
        std::int64_t torn = 0;
    };
    Tally tally();

  private:
    struct Pending {
        bool truncation = false;
        std::int64_t offset = 0;  // the size, for a truncation
        std::string bytes;
    };
    struct Disk {
        std::string synced;  // the contents as of the last sync
        std::vector<Pending> pending;
    };
    struct File;
    friend struct File;

    bool tracked(const char* name, int flags) const;
    // The event an xWrite or xSync is: false when the power is off (or goes off now).
    bool event();
    void cutNow();
    std::string afterCut(const Disk& disk);
    std::uint64_t draw();

    static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags);
    static int remove(sqlite3_vfs* vfs, const char* name, int syncDir);
    static int access(sqlite3_vfs* vfs, const char* name, int flags, int* out);
    static int fullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out);
    static int randomness(sqlite3_vfs* vfs, int size, char* out);
    static int sleep(sqlite3_vfs* vfs, int microseconds);
    static int currentTime(sqlite3_vfs* vfs, double* out);
    static int getLastError(sqlite3_vfs* vfs, int size, char* out);
    static int currentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* out);

    std::string folder_;
    sqlite3_vfs* real_;
    sqlite3_vfs vfs_{};
    std::mutex mutex_;
    std::map<std::string, Disk> disks_;            // by file name
    std::map<std::string, std::string> restored_;  // after a cut: the file's contents
    std::int64_t events_ = 0;
    std::int64_t cutAt_ = kNever;
    bool cut_ = false;
    std::uint64_t random_ = 1;
    Tally tally_;
};

}  // namespace garden::testing
