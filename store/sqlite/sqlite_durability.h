#pragma once

namespace garden::store {

// What a commit on a SQLite file survives, for every connection this process opens from now on.
//   Full:    the write-ahead log is synced at every commit (PRAGMA synchronous=FULL): an answered
//            commit survives a crash of the process and a power cut or a crash of the machine.
//   Relaxed: the log is synced only at checkpoints (PRAGMA synchronous=NORMAL): a commit survives
//            a crash of the process, but the last commits before a power cut can be lost (the
//            database itself stays whole).
enum class Durability { Full, Relaxed };

void setSqliteDurability(Durability durability);
Durability sqliteDurability();

}  // namespace garden::store
