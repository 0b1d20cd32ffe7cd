/*
 * Checks a SQLite path, before SQLite is asked and after it fails, turning a missing folder or
 * lacking access into a message that names the effective user, the owner, the mode and the
 * commands that would let garden in. Paths that name no plain file are passed over. Access is
 * judged with stat and faccessat under the effective user and group, so the answer matches what
 * this process may do rather than its real user.
 */
#include "store/sqlite/sqlite_file_access.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <vector>

namespace garden::store {

namespace {

// An empty path, ":memory:" and a "file:" URI have no plain file whose folder or permissions could
// be checked.
bool namesAFile(const std::string& path) {
    return !path.empty() && path != ":memory:" && !path.starts_with("file:");
}

std::string folderOf(const std::string& path) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // A bare name such as "garden.db" has an empty parent path, which means the working folder.
    return folder.empty() ? "." : folder.string();
}

std::string userName(uid_t uid) {
    passwd entry{};
    passwd* found = nullptr;
    // 16384 bytes is room for a passwd entry in common setups; when the lookup fails or finds no
    // entry, the name becomes "uid N" instead.
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        return entry.pw_name;
    }
    return "uid " + std::to_string(uid);
}

std::string modeText(mode_t mode) {
    char text[8];
    // Keeps the permission and special bits only, so a regular file's st_mode 0100644 reads
    // "0644".
    std::snprintf(text, sizeof text, "%04o", mode & 07777U);
    return text;
}

// "it belongs to OWNER (mode 0644)" and the two ways out.
std::string ownerAndWayOut(const std::string& what, const struct stat& s, const char* access,
                           const char* chmod) {
    const std::string me = userName(::geteuid());
    const std::string owner = userName(s.st_uid);
    return what + " belongs to " + owner + " (mode " + modeText(s.st_mode) + "): run garden as " + owner +
           ", or give " + me + " " + access + " access (chown " + me + " " + chmod + ")";
}

}  // namespace

std::optional<std::string> missingFolderProblem(const std::string& path) {
    if (!namesAFile(path)) {
        return std::nullopt;
    }
    const std::string folder = folderOf(path);
    std::error_code ec;
    // An error while checking makes is_directory give false, so an unreadable parent also counts
    // as a missing folder.
    if (std::filesystem::is_directory(folder, ec)) {
        return std::nullopt;
    }
    return "the folder " + folder + " does not exist: create it (mkdir -p " + folder + ") or name another";
}

std::optional<std::string> permissionProblem(const std::string& path) {
    if (!namesAFile(path)) {
        return std::nullopt;
    }
    const std::string me = userName(::geteuid());
    const std::string folder = folderOf(path);
    struct stat file {};
    // A file that does not exist yet is no problem of its own; only the folder check below applies
    // to it.
    if (::stat(path.c_str(), &file) == 0) {
        if (::faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) != 0) {
            return "a permission problem: the database file " + path + " cannot be read and written by " +
                   me + "; " +
                   ownerAndWayOut("it", file, "write", (path + ", or chmod u+rw " + path).c_str());
        }
    }
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) == 0 &&
        ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        return "a permission problem: the folder " + folder + " is not writable by " + me +
               ", and SQLite writes its journal files beside the database; " +
               ownerAndWayOut("the folder", dir, "write", (folder + ", or chmod u+wx " + folder).c_str());
    }
    return std::nullopt;
}

}  // namespace garden::store
