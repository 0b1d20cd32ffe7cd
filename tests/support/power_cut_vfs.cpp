/*
 * Simulates a power cut under SQLite by registering, as the default VFS, a wrapper around the
 * system VFS. Main-database and write-ahead-log files under the folder are tracked. Their writes
 * and truncations reach the real file at once but are also kept as pending, and a sync folds the
 * pending changes into an in-memory synced copy. When the counted writes and syncs reach the armed
 * cut point, each file's after-cut contents are drawn from its synced copy plus seeded choices
 * over its pending changes. After that, tracked writes, syncs, truncations and deletions fail,
 * until restore writes the drawn contents to disk.
 */
#include "tests/support/power_cut_vfs.h"

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <stdexcept>

namespace garden::testing {

namespace {

constexpr std::size_t kAlign = alignof(std::max_align_t);

// Rounds up to the strictest fundamental alignment so that the system file placed after File is
// aligned for anything it holds: with 16, a 72-byte File puts it at offset 80.
constexpr std::size_t alignedUp(std::size_t n) {
    return (n + kAlign - 1) / kAlign * kAlign;
}

std::string fileContents(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writing past the end first pads with zero bytes, as a file extended by a write at a later offset
// reads back zeros in the gap.
void place(std::string& contents, std::int64_t offset, std::string_view bytes) {
    const auto at = static_cast<std::size_t>(offset);
    if (contents.size() < at + bytes.size()) {
        contents.resize(at + bytes.size(), '\0');
    }
    contents.replace(at, bytes.size(), bytes);
}

}  // namespace

// One open file: the system's own file object follows it in the memory SQLite gives.
struct PowerCutVfs::File {
    // base must stay the first member so that the sqlite3_file pointer SQLite passes back can be
    // cast straight to File.
    sqlite3_file base;
    PowerCutVfs* owner;
    std::string name;
    // False for files outside the folder, and for files that are neither a main database nor a
    // log; their calls pass straight through.
    bool tracked;
    sqlite3_file* real;

    static File& of(sqlite3_file* file) { return *reinterpret_cast<File*>(file); }
    static const sqlite3_io_methods* realMethods(sqlite3_file* file) { return of(file).real->pMethods; }

    static int close(sqlite3_file* file) {
        File& f = of(file);
        // The system file is closed only if its open set its methods. File was built by placement
        // new in open, so its destructor is run here by hand and the memory is left to SQLite.
        const int rc = f.real->pMethods != nullptr ? f.real->pMethods->xClose(f.real) : SQLITE_OK;
        f.~File();
        return rc;
    }
    static int read(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
        return realMethods(file)->xRead(of(file).real, out, amount, offset);
    }
    static int write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
        File& f = of(file);
        if (!f.tracked) {
            return realMethods(file)->xWrite(f.real, data, amount, offset);
        }
        // One lock covers the event count and the pending lists, so writes from several
        // connections are numbered and recorded in a single order.
        const std::lock_guard lock(f.owner->mutex_);
        // A write is an event: after the cut, or when this write is the cut point, it fails
        // without touching the real file.
        if (!f.owner->event()) {
            return SQLITE_IOERR_WRITE;
        }
        const int rc = realMethods(file)->xWrite(f.real, data, amount, offset);
        if (rc == SQLITE_OK) {
            // Only writes the system file accepted are recorded, and they stay pending until a
            // sync.
            f.owner->disks_[f.name].pending.push_back(
                {false, offset,
                 std::string(static_cast<const char*>(data), static_cast<std::size_t>(amount))});
        }
        return rc;
    }
    static int truncate(sqlite3_file* file, sqlite3_int64 size) {
        File& f = of(file);
        if (!f.tracked) {
            return realMethods(file)->xTruncate(f.real, size);
        }
        const std::lock_guard lock(f.owner->mutex_);
        // Truncations are not counted as events; they fail only once the cut has happened.
        if (f.owner->cut_) {
            return SQLITE_IOERR_TRUNCATE;
        }
        const int rc = realMethods(file)->xTruncate(f.real, size);
        if (rc == SQLITE_OK) {
            f.owner->disks_[f.name].pending.push_back({true, size, {}});
        }
        return rc;
    }
    static int sync(sqlite3_file* file, int flags) {
        File& f = of(file);
        if (!f.tracked) {
            return realMethods(file)->xSync(f.real, flags);
        }
        const std::lock_guard lock(f.owner->mutex_);
        // A sync that is itself the cut point fails, so its pending changes stay pending and go
        // into the random draw.
        if (!f.owner->event()) {
            return SQLITE_IOERR_FSYNC;
        }
        const int rc = realMethods(file)->xSync(f.real, flags);
        if (rc == SQLITE_OK) {
            Disk& disk = f.owner->disks_[f.name];
            // Pending changes are replayed in the order made, so a later write over an earlier one
            // wins; a truncation shortens the copy, or pads it with zeros when it is shorter.
            for (const Pending& p : disk.pending) {
                if (p.truncation) {
                    disk.synced.resize(static_cast<std::size_t>(p.offset), '\0');
                } else {
                    place(disk.synced, p.offset, p.bytes);
                }
            }
            disk.pending.clear();
        }
        return rc;
    }
    static int fileSize(sqlite3_file* file, sqlite3_int64* size) {
        return realMethods(file)->xFileSize(of(file).real, size);
    }
    static int lock(sqlite3_file* file, int level) { return realMethods(file)->xLock(of(file).real, level); }
    static int unlock(sqlite3_file* file, int level) {
        return realMethods(file)->xUnlock(of(file).real, level);
    }
    static int checkReservedLock(sqlite3_file* file, int* out) {
        return realMethods(file)->xCheckReservedLock(of(file).real, out);
    }
    static int fileControl(sqlite3_file* file, int op, void* arg) {
        return realMethods(file)->xFileControl(of(file).real, op, arg);
    }
    static int sectorSize(sqlite3_file* file) { return realMethods(file)->xSectorSize(of(file).real); }
    static int deviceCharacteristics(sqlite3_file* file) {
        return realMethods(file)->xDeviceCharacteristics(of(file).real);
    }
    static int shmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
        return realMethods(file)->xShmMap(of(file).real, region, size, extend, out);
    }
    static int shmLock(sqlite3_file* file, int offset, int n, int flags) {
        return realMethods(file)->xShmLock(of(file).real, offset, n, flags);
    }
    static void shmBarrier(sqlite3_file* file) { realMethods(file)->xShmBarrier(of(file).real); }
    static int shmUnmap(sqlite3_file* file, int deleteFlag) {
        return realMethods(file)->xShmUnmap(of(file).real, deleteFlag);
    }

    // Version 2: the shared-memory index of the write-ahead log, no memory-mapped reads.
    static constexpr sqlite3_io_methods kMethods = {2,
                                                    close,
                                                    read,
                                                    write,
                                                    truncate,
                                                    sync,
                                                    fileSize,
                                                    lock,
                                                    unlock,
                                                    checkReservedLock,
                                                    fileControl,
                                                    sectorSize,
                                                    deviceCharacteristics,
                                                    shmMap,
                                                    shmLock,
                                                    shmBarrier,
                                                    shmUnmap,
                                                    nullptr,
                                                    nullptr};
};

PowerCutVfs::PowerCutVfs(std::string folder) : folder_(std::move(folder)), real_(sqlite3_vfs_find(nullptr)) {
    if (real_ == nullptr) {
        throw std::runtime_error("SQLite has no default VFS to wrap");
    }
    vfs_.iVersion = 2;
    // Each open file takes the aligned File plus the system VFS's own size, so open can place both
    // in the one block SQLite allocates.
    vfs_.szOsFile = static_cast<int>(alignedUp(sizeof(File)) + static_cast<std::size_t>(real_->szOsFile));
    vfs_.mxPathname = real_->mxPathname;
    vfs_.zName = "garden-power-cut";
    vfs_.pAppData = this;
    vfs_.xOpen = open;
    vfs_.xDelete = remove;
    vfs_.xAccess = access;
    vfs_.xFullPathname = fullPathname;
    // The system VFS's loadable-extension calls do not use the VFS they are given.
    vfs_.xDlOpen = real_->xDlOpen;
    vfs_.xDlError = real_->xDlError;
    vfs_.xDlSym = real_->xDlSym;
    vfs_.xDlClose = real_->xDlClose;
    vfs_.xRandomness = randomness;
    vfs_.xSleep = sleep;
    vfs_.xCurrentTime = currentTime;
    vfs_.xGetLastError = getLastError;
    vfs_.xCurrentTimeInt64 = currentTimeInt64;
    // Registering as default sends every connection opened afterwards through the wrapper; the
    // destructor makes the system VFS the default again.
    if (sqlite3_vfs_register(&vfs_, /*makeDflt=*/1) != SQLITE_OK) {
        throw std::runtime_error("cannot register the power-cut VFS");
    }
}

PowerCutVfs::~PowerCutVfs() {
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(real_, /*makeDflt=*/1);
}

// Clearing disks_ drops the synced copies, so a file opened before arm is recorded from an empty
// copy; arm therefore belongs before the run opens the database.
void PowerCutVfs::arm(std::int64_t cutAt, std::uint64_t seed) {
    const std::lock_guard lock(mutex_);
    disks_.clear();
    restored_.clear();
    cut_ = false;
    events_ = 0;
    cutAt_ = cutAt;
    random_ = seed * 0x9E3779B97F4A7C15ULL + 1;
}

std::int64_t PowerCutVfs::events() {
    const std::lock_guard lock(mutex_);
    return events_;
}

bool PowerCutVfs::cut() {
    const std::lock_guard lock(mutex_);
    return cut_;
}

PowerCutVfs::Tally PowerCutVfs::tally() {
    const std::lock_guard lock(mutex_);
    return tally_;
}

// Tracking is decided by the open flags and by a plain text-prefix match of the name SQLite passes
// against folder_.
bool PowerCutVfs::tracked(const char* name, int flags) const {
    return name != nullptr && (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL)) != 0 &&
           std::string_view(name).substr(0, folder_.size()) == folder_;
}

// Called with mutex_ held. Events are numbered from 1: with cutAt 5, the first four writes or
// syncs succeed, and the fifth triggers the cut and fails.
bool PowerCutVfs::event() {
    if (cut_) {
        return false;
    }
    ++events_;
    if (events_ == cutAt_) {
        cutNow();
        return false;
    }
    return true;
}

std::uint64_t PowerCutVfs::draw() {
    // splitmix64: the same seed gives the same cut.
    std::uint64_t z = (random_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31U);
}

// A pending truncation is kept or lost with even odds. A write is kept whole, lost, or torn, one
// chance in three each, and a torn write keeps only a prefix ending on a sector edge. A write that
// stays within one sector cannot tear, so for it the torn choice becomes a loss.
std::string PowerCutVfs::afterCut(const Disk& disk) {
    std::string contents = disk.synced;
    for (const Pending& p : disk.pending) {
        if (p.truncation) {
            if (draw() % 2 == 0) {
                contents.resize(static_cast<std::size_t>(p.offset), '\0');
                ++tally_.kept;
            } else {
                ++tally_.lost;
            }
            continue;
        }
        const auto end = p.offset + static_cast<std::int64_t>(p.bytes.size());
        // The sector boundaries strictly inside the write: where it can tear.
        const std::int64_t firstBoundary = (p.offset / kSectorBytes + 1) * kSectorBytes;
        const std::int64_t boundaries =
            end > firstBoundary ? (end - 1 - firstBoundary) / kSectorBytes + 1 : 0;
        const std::uint64_t choice = draw() % 3;
        if (choice == 0) {
            place(contents, p.offset, p.bytes);
            ++tally_.kept;
        } else if (choice == 2 && boundaries > 0) {
            const std::int64_t tearAt =
                firstBoundary +
                static_cast<std::int64_t>(draw() % static_cast<std::uint64_t>(boundaries)) * kSectorBytes;
            place(contents, p.offset,
                  std::string_view(p.bytes).substr(0, static_cast<std::size_t>(tearAt - p.offset)));
            ++tally_.torn;
        } else {
            ++tally_.lost;
        }
    }
    return contents;
}

// Called with mutex_ held. The contents of every tracked file are fixed at the moment of the cut,
// so the same seed and the same calls give the same result.
void PowerCutVfs::cutNow() {
    for (const auto& [name, disk] : disks_) {
        restored_[name] = afterCut(disk);
    }
    cut_ = true;
}

// Does nothing unless a cut happened. Otherwise it overwrites each tracked file with its drawn
// contents and disarms by setting cutAt_ to kNever, so a new cut needs another arm.
void PowerCutVfs::restore() {
    const std::lock_guard lock(mutex_);
    if (!cut_) {
        return;
    }
    for (const auto& [name, contents] : restored_) {
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
        if (!out) {
            throw std::runtime_error("cannot write " + name + " as it was after the power cut");
        }
        // The shared-memory index lived in memory: a machine that starts again has none.
        std::error_code ignored;
        std::filesystem::remove(name + "-shm", ignored);
    }
    restored_.clear();
    disks_.clear();
    cut_ = false;
    cutAt_ = kNever;
}

// The system file is opened in the aligned tail of the block SQLite allocated, and File is then
// placement-constructed at its start.
int PowerCutVfs::open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    auto* self = static_cast<PowerCutVfs*>(vfs->pAppData);
    auto* real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + alignedUp(sizeof(File)));
    const bool tracked = self->tracked(name, flags);
    if (tracked) {
        const std::lock_guard lock(self->mutex_);
        if (self->disks_.find(name) == self->disks_.end()) {
            // What is on the disk when the file is first opened is there for certain.
            self->disks_[name].synced = fileContents(name);
        }
    }
    // The tail is zeroed first, so its methods pointer reads null if the system open leaves it
    // unset.
    std::memset(real, 0, static_cast<std::size_t>(self->real_->szOsFile));
    const int rc = self->real_->xOpen(self->real_, name, real, flags, outFlags);
    // The name is kept only for tracked files, as the key into disks_ for their later writes and
    // syncs.
    auto* f = new (file) File{{nullptr}, self, tracked ? std::string(name) : std::string(), tracked, real};
    if (rc != SQLITE_OK) {
        // SQLite closes nothing it could not open; the system file cleans up after itself.
        f->~File();
        file->pMethods = nullptr;
        return rc;
    }
    // SQLite gets the methods, and so later calls close and with it File's destructor, only when
    // the open worked.
    f->base.pMethods = &File::kMethods;
    return rc;
}

// Deleting a tracked file fails after the cut. Before the cut its record is dropped, so a file
// made again under the same name is read afresh on its next open.
int PowerCutVfs::remove(sqlite3_vfs* vfs, const char* name, int syncDir) {
    auto* self = static_cast<PowerCutVfs*>(vfs->pAppData);
    {
        const std::lock_guard lock(self->mutex_);
        if (self->disks_.count(name) != 0) {
            if (self->cut_) {
                return SQLITE_IOERR_DELETE;
            }
            // A deletion is taken as lasting at once (SQLite deletes the log only after a
            // checkpoint has synced the database).
            self->disks_.erase(name);
        }
    }
    return self->real_->xDelete(self->real_, name, syncDir);
}

// This and the remaining VFS calls only fetch the system VFS through pAppData and pass the call on
// unchanged.
int PowerCutVfs::access(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
    auto* real = static_cast<PowerCutVfs*>(vfs->pAppData)->real_;
    return real->xAccess(real, name, flags, out);
}

int PowerCutVfs::fullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
    auto* real = static_cast<PowerCutVfs*>(vfs->pAppData)->real_;
    return real->xFullPathname(real, name, size, out);
}

int PowerCutVfs::randomness(sqlite3_vfs* vfs, int size, char* out) {
    auto* real = static_cast<PowerCutVfs*>(vfs->pAppData)->real_;
    return real->xRandomness(real, size, out);
}

int PowerCutVfs::sleep(sqlite3_vfs* vfs, int microseconds) {
    auto* real = static_cast<PowerCutVfs*>(vfs->pAppData)->real_;
    return real->xSleep(real, microseconds);
}

int PowerCutVfs::currentTime(sqlite3_vfs* vfs, double* out) {
    auto* real = static_cast<PowerCutVfs*>(vfs->pAppData)->real_;
    return real->xCurrentTime(real, out);
}

int PowerCutVfs::getLastError(sqlite3_vfs* vfs, int size, char* out) {
    auto* real = static_cast<PowerCutVfs*>(vfs->pAppData)->real_;
    return real->xGetLastError(real, size, out);
}

int PowerCutVfs::currentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* out) {
    auto* real = static_cast<PowerCutVfs*>(vfs->pAppData)->real_;
    return real->xCurrentTimeInt64(real, out);
}

}  // namespace garden::testing
