/*
 * Serialises writes to one database file across processes, with a named mutex on Windows and flock
 * on a file beside the database elsewhere. The handle (a mutex or a descriptor) is made on the
 * first lock call and kept for the object's life, so later calls only wait. held_ makes repeated
 * lock or unlock calls do nothing, and the destructor releases a held lock before it closes the
 * handle. databaseFileOf picks the file name out of an ODBC connection string.
 */
#include "store/odbc/database_file_lock.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>
#endif

#include <cstdint>

#include "myhua/frame/ascii.h"
#include "myhua/frame/failure.h"
#include "store/odbc/provider_strings.h"
#ifdef _WIN32
#include "store/odbc/wide_text.h"
#endif

namespace garden::store {

std::optional<std::string> databaseFileOf(std::string_view odbcConnectionString) {
    // The first DBQ or Database key wins, with keys compared without case.
    for (const ConnectionPair& pair : readConnectionPairs(odbcConnectionString)) {
        if (ascii::equalsIgnoringCase(pair.key, "dbq") || ascii::equalsIgnoringCase(pair.key, "database")) {
            return pair.value;
        }
    }
    return std::nullopt;
}

DatabaseFileLock::DatabaseFileLock(std::string databaseFile) : file_(std::move(databaseFile)) {}

// unlock runs first, so a held lock is released before its handle is closed.
DatabaseFileLock::~DatabaseFileLock() {
    unlock();
#ifdef _WIN32
    if (mutex_ != nullptr) {
        CloseHandle(mutex_);
    }
#else
    if (fd_ >= 0) {
        ::close(fd_);
    }
#endif
}

#ifdef _WIN32

namespace {

// FNV-1a over the UTF-16 units of the full path in upper case: file names on Windows ignore case.
std::wstring mutexName(const std::string& file, const wchar_t* scope) {
    // The path is made full and upper-cased so that different spellings of one file give one name;
    // when GetFullPathNameW fails or the result does not fit in 1024 units, the given path is
    // hashed as it stands.
    const std::u16string given = utf8ToUtf16(file);
    std::wstring wide(given.begin(), given.end());
    wchar_t full[1024] = {};
    const DWORD n = GetFullPathNameW(wide.c_str(), 1024, full, nullptr);
    std::wstring path = n > 0 && n < 1024 ? std::wstring(full, n) : wide;
    CharUpperBuffW(path.data(), static_cast<DWORD>(path.size()));
    std::uint64_t hash = 14695981039346656037ULL;
    for (const wchar_t c : path) {
        hash = (hash ^ static_cast<std::uint16_t>(c)) * 1099511628211ULL;
    }
    // The 64-bit hash is written as 16 lower-case hex digits, its lowest nibble last; the 17th
    // unit stays zero and ends the string.
    wchar_t hex[17] = {};
    for (int i = 15; i >= 0; --i) {
        hex[i] = L"0123456789abcdef"[hash & 15];
        hash >>= 4;
    }
    return std::wstring(scope) + L"garden-db-" + hex;
}

}  // namespace

void DatabaseFileLock::lock(int timeoutMs) {
    if (held_) {
        return;
    }
    if (mutex_ == nullptr) {
        // Global: the worker processes of the page engine may run in different sessions. A
        // process that may not make global names shares the lock within its session.
        mutex_ = CreateMutexW(nullptr, FALSE, mutexName(file_, L"Global\\").c_str());
        if (mutex_ == nullptr) {
            mutex_ = CreateMutexW(nullptr, FALSE, mutexName(file_, L"Local\\").c_str());
        }
        if (mutex_ == nullptr) {
            fail(error::kDatabase, "Cannot make the lock of the database file '" + file_ +
                                       "' (Windows error " + std::to_string(GetLastError()) +
                                       "): check that the page engine's account may create named mutexes");
        }
    }
    // Any result other than gaining the mutex, a timeout included, fails with kDatabase and leaves
    // held_ false.
    const DWORD rc = WaitForSingleObject(mutex_, static_cast<DWORD>(timeoutMs));
    if (rc != WAIT_OBJECT_0 && rc != WAIT_ABANDONED) {  // abandoned: its holder ended, the lock is ours
        fail(error::kDatabase, "The database file '" + file_ + "' stayed locked by another request for " +
                                   std::to_string(timeoutMs) + " ms: try again");
    }
    held_ = true;
}

void DatabaseFileLock::unlock() {
    if (held_) {
        // The handle stays open for the next lock; only the destructor closes it.
        ReleaseMutex(mutex_);
        held_ = false;
    }
}

#else

void DatabaseFileLock::lock(int timeoutMs) {
    if (held_) {
        return;
    }
    if (fd_ < 0) {
        // The lock file sits beside the database, e.g. /data/g.mdb gives /data/g.mdb.garden-lock;
        // it is created when missing and never removed, and O_CLOEXEC keeps it out of child
        // processes.
        const std::string lockFile = file_ + ".garden-lock";
        fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) {
            fail(error::kDatabase, "Cannot open the lock file '" + lockFile + "' beside the database (" +
                                       std::generic_category().message(errno) +
                                       "): let the host write to the database's folder");
        }
    }
    // flock is tried without blocking and retried every 2 ms until the deadline; EWOULDBLOCK and
    // EINTR mean try again, and any other error fails at once. A timeoutMs of 0 still makes one
    // attempt.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            fail(error::kDatabase,
                 "Cannot lock the database file '" + file_ + "': " + std::generic_category().message(errno));
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            fail(error::kDatabase, "The database file '" + file_ + "' stayed locked by another request for " +
                                       std::to_string(timeoutMs) + " ms: try again");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    held_ = true;
}

void DatabaseFileLock::unlock() {
    if (held_) {
        ::flock(fd_, LOCK_UN);
        held_ = false;
    }
}

#endif

}  // namespace garden::store
