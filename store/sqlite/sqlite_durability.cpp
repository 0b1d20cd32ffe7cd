/*
 * Keeps the process's durability in one atomic, Full until set; each SqliteDatabase reads it once
 * when it opens, so a change reaches only connections opened afterwards.
 */
#include "store/sqlite/sqlite_durability.h"

#include <atomic>

namespace garden::store {

namespace {

std::atomic<Durability> processDurability{Durability::Full};

}  // namespace

void setSqliteDurability(Durability durability) {
    processDurability.store(durability, std::memory_order_relaxed);
}

Durability sqliteDurability() {
    return processDurability.load(std::memory_order_relaxed);
}

}  // namespace garden::store
