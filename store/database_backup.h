#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace garden::store {

// How far a backup or restore has come: pages copied of the pages in all.
struct CopyProgress {
    std::int64_t done = 0;
    std::int64_t total = 0;
};
using ProgressReport = std::function<void(const CopyProgress&)>;

// What a finished backup or restore holds.
struct BackupResult {
    std::int64_t pages = 0;
    std::int64_t bytes = 0;
    std::int64_t players = 0;
};

// What an engine does for `garden backup` and `garden restore`. An engine without them (PostgreSQL:
// its own pg_dump does it) leaves them empty.
struct BackupFactories {
    // A consistent copy of the live database at `location` in the new file `target` (which must
    // not exist), taken while other processes go on writing.
    std::function<BackupResult(const std::string& location, const std::string& target, const ProgressReport&)>
        backup;
    // The database at `location` replaced by the backup `source`. Refused while another process
    // has the database open.
    std::function<BackupResult(const std::string& source, const std::string& location, const ProgressReport&)>
        restore;
};

}  // namespace garden::store
