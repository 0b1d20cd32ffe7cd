#pragma once

#include <memory>
#include <mutex>
#include <string>

namespace garden::store {

// One mutex per database file for the whole process. Writers of one process queue on it before
// they ask SQLite for the write lock, so they wait on a mutex instead of SQLite's busy handler,
// which sleeps in steps of milliseconds. Writers of other processes still meet in SQLite's lock.
std::shared_ptr<std::mutex> writeGateFor(const std::string& path);

}  // namespace garden::store
