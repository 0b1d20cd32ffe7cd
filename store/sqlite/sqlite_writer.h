#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "store/thread_safety.h"
#include "store/write_queue.h"

namespace garden::store {

// The one writer of a SQLite file in this process: a thread with one connection that takes every
// job waiting in its queue, up to a bound, and runs them in one transaction (group commit).
//
//   1. BEGIN IMMEDIATE: the file's write lock, as any other process's writer takes it (with the
//      busy timeout), and the process's write gate for the file, which the host's own writers
//      outside the queue still take.
//   2. Each job under its own savepoint: a job that fails rolls back to its savepoint alone, and
//      the others of the batch are kept.
//   3. One COMMIT, synced as the process's durability says; only then are the jobs settled, so an
//      answer never tells of a change the disk may lose.
// Two failure regimes: a job's own failure (its savepoint rolled back, the batch goes on); a
// failure of the batch (it cannot begin, the database gives up its transaction, or the COMMIT
// fails): every job whose work was in the transaction is settled with that failure, none kept.
//
// Jobs run in arrival order, one at a time: one player's requests stay one after the other.
// The connection is opened on the first batch; one that cannot be opened fails that batch and is
// tried again on the next.
class SqliteWriter final : public WriteQueue {
  public:
    struct Options {
        std::size_t maxBatch = 64;
        // Told the size of every batch, on the writer's thread.
        std::function<void(std::size_t)> onBatch;
    };
    SqliteWriter(std::string path, Options options);
    // Runs what is queued, then stops.
    ~SqliteWriter() override;
    SqliteWriter(const SqliteWriter&) = delete;
    SqliteWriter& operator=(const SqliteWriter&) = delete;

    void submit(std::unique_ptr<WriteJob> job) override GARDEN_EXCLUDES(mutex_);
    void submitAll(std::vector<std::unique_ptr<WriteJob>> jobs) override GARDEN_EXCLUDES(mutex_);

  private:
    class Session;
    void serve() GARDEN_EXCLUDES(mutex_);
    void runBatch(std::vector<std::unique_ptr<WriteJob>>& jobs);

    const std::string path_;
    const Options options_;
    std::shared_ptr<std::mutex> gate_;  // the process's write gate for the file
    std::unique_ptr<Session> session_;  // the writer thread's alone
    Mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<std::unique_ptr<WriteJob>> queue_ GARDEN_GUARDED_BY(mutex_);
    bool stopping_ GARDEN_GUARDED_BY(mutex_) = false;
    std::thread thread_;
};

}  // namespace garden::store
