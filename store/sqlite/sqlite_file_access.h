#pragma once

#include <optional>
#include <string>

namespace garden::store {

// Whether a SQLite database's path can be used before SQLite is asked: what is wrong and what to
// do, or nothing. A path that names no file (":memory:", a "file:" URI, empty) gives nothing.

// The folder that would hold the file does not exist.
std::optional<std::string> missingFolderProblem(const std::string& path);

// This process may not read or write the file, or may not write its folder (SQLite writes the
// journal, FILE-wal and FILE-shm, beside the file): a permission problem, said with the user the
// process runs as, who owns the file or folder and its mode.
std::optional<std::string> permissionProblem(const std::string& path);

}  // namespace garden::store
