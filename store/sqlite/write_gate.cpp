/*
 * Hands out one shared mutex per database file from a process-wide map under its own lock; entries
 * are never removed.
 */
#include "store/sqlite/write_gate.h"

#include <filesystem>
#include <map>
#include <system_error>

namespace garden::store {

std::shared_ptr<std::mutex> writeGateFor(const std::string& path) {
    static std::mutex registryMutex;
    static std::map<std::string, std::shared_ptr<std::mutex>> gates;

    std::error_code ec;
    // Spellings of one file share a key; on error or an empty result, the path as given is the
    // key.
    std::string key = std::filesystem::weakly_canonical(path, ec).string();
    if (ec || key.empty()) {
        key = path;
    }
    const std::lock_guard lock(registryMutex);
    auto& gate = gates[key];
    if (!gate) {
        gate = std::make_shared<std::mutex>();
    }
    return gate;
}

}  // namespace garden::store
