#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace garden::store {

// A lock on one database file that every process of this machine shares: on Windows a named
// mutex ("Global\garden-db-" and a hash of the file's full path, in upper case), elsewhere an
// flock on a lock file beside the database ("FILE.garden-lock"). The write transactions of a file
// database without row locks (Access) take it, so that two worker processes of the page engine
// change one player one after the other.
class DatabaseFileLock {
  public:
    explicit DatabaseFileLock(std::string databaseFile);
    ~DatabaseFileLock();
    DatabaseFileLock(const DatabaseFileLock&) = delete;
    DatabaseFileLock& operator=(const DatabaseFileLock&) = delete;

    // Waits up to timeoutMs for the lock; fails with error::kDatabase after that, or when the lock
    // cannot be made at all.
    void lock(int timeoutMs);
    void unlock();
    bool held() const { return held_; }

  private:
    std::string file_;
    bool held_ = false;
#ifdef _WIN32
    void* mutex_ = nullptr;
#else
    int fd_ = -1;
#endif
};

// The database file an ODBC connection string names (the value of DBQ, or of Database for the
// SQLite driver), or nothing.
std::optional<std::string> databaseFileOf(std::string_view odbcConnectionString);

}  // namespace garden::store
