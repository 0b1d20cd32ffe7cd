#pragma once

#include <string>

#include "store/database_backup.h"

namespace garden::store {

// A consistent copy of a live SQLite database through SQLite's online backup API, taken within one
// read transaction of the source (so a writer in another process neither blocks it nor makes it
// start again), written to TARGET.partial, checked with PRAGMA quick_check and renamed to `target`:
// a copy that did not finish never has the backup's name.
BackupResult backupSqlite(const std::string& path, const std::string& target, const ProgressReport& progress);

// Replaces the database at `path` with the backup `source` (checked first: a SQLite file that
// passes quick_check and holds the player table), page by page through the backup API into the
// open database, so its WAL stays consistent. Refused while another process has it open.
BackupResult restoreSqlite(const std::string& source, const std::string& path,
                           const ProgressReport& progress);

// Whether a process other than this one has the SQLite database at `path` open in WAL mode: every
// such connection holds a read lock on the dead-man byte of the shared-memory file (PATH-shm).
bool sqliteInUseElsewhere(const std::string& path);

}  // namespace garden::store
