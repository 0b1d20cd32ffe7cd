/*
 * Runs write jobs on one thread that takes queued jobs in batches of at most maxBatch and runs
 * each batch in one SQLite transaction, on a session whose handle, component connection and
 * account store last between batches. submit and submitAll queue under the mutex and wake the
 * thread; serve takes a batch and hands it to runBatch. runBatch gives each job its own savepoint
 * and settles the jobs it kept only after the batch's commit succeeds or fails. When the
 * transaction is lost, the jobs it held fail and the jobs not yet run start a new transaction.
 */
#include "store/sqlite/sqlite_writer.h"

#include <exception>

#include "store/sqlite/sqlite_accounts.h"
#include "store/sqlite/sqlite_engine.h"
#include "store/sqlite/write_gate.h"

namespace garden::store {

class SqliteWriter::Session final : public WriteSession {
  public:
    // Member order matters: db_ is built first and destroyed last, so the connection and the
    // account store, which hold references to it, are gone before the handle closes.
    explicit Session(const std::string& path)
        : db_(path, /*create=*/false), connection_(db_), accounts_(db_) {}

    EngineConnection& connection() override { return connection_; }
    AccountStore& accounts() override { return accounts_; }
    SqliteDatabase& db() { return db_; }

  private:
    SqliteDatabase db_;
    SqliteEngineConnection connection_;
    SqliteAccountStore accounts_;
};

namespace {

Failure lostBatch() {
    return Failure{error::kDatabase,
                   "The database rolled back the whole transaction of the batch this request was in, so "
                   "nothing of it was kept. Check the database's disk and try again."};
}

Failure failureOf(const std::exception& e) {
    return Failure{error::kInternal, std::string("A write job failed: ") + e.what()};
}

// The list is cleared so that no job settled here is settled again by a later settleAll on the
// same list.
void settleAll(std::vector<WriteJob*>& jobs, const Failure* failure) {
    for (WriteJob* job : jobs) {
        job->settle(failure);
    }
    jobs.clear();
}

}  // namespace

SqliteWriter::SqliteWriter(std::string path, Options options)
    : path_(std::move(path)),
      options_(std::move(options)),
      gate_(writeGateFor(path_)),
      thread_([this] { serve(); }) {}

SqliteWriter::~SqliteWriter() {
    {
        const MutexLock lock(mutex_);
        // Stopping ends the wait but serve returns only once the queue is empty, so jobs queued
        // before destruction still run.
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void SqliteWriter::submit(std::unique_ptr<WriteJob> job) {
    {
        const MutexLock lock(mutex_);
        queue_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void SqliteWriter::submitAll(std::vector<std::unique_ptr<WriteJob>> jobs) {
    {
        const MutexLock lock(mutex_);
        for (auto& job : jobs) {
            queue_.push_back(std::move(job));
        }
    }
    wake_.notify_one();
}

void SqliteWriter::serve() {
    std::vector<std::unique_ptr<WriteJob>> batch;
    for (;;) {
        {
            MutexLock lock(mutex_);
            while (!stopping_ && queue_.empty()) {
                wake_.wait(lock);
            }
            if (queue_.empty()) {
                return;  // stopping, and nothing left to run
            }
            // Jobs beyond maxBatch stay queued for the next round: with maxBatch 50 and 120 jobs
            // queued, batches of 50, 50 and 20 run.
            while (!queue_.empty() && batch.size() < options_.maxBatch) {
                batch.push_back(std::move(queue_.front()));
                queue_.pop_front();
            }
        }
        if (options_.onBatch) {
            options_.onBatch(batch.size());
        }
        runBatch(batch);
        batch.clear();
    }
}

void SqliteWriter::runBatch(std::vector<std::unique_ptr<WriteJob>>& jobs) {
    std::vector<WriteJob*> waiting;  // jobs not yet begun
    // Reversed so that back() is the oldest job: popping from the back runs jobs in the order they
    // were submitted.
    for (auto it = jobs.rbegin(); it != jobs.rend(); ++it) {
        waiting.push_back(it->get());
    }
    std::vector<WriteJob*> inTransaction;  // jobs whose work the open transaction holds
    // A second pass happens only when a lost transaction leaves jobs unrun; they get a fresh
    // transaction of their own.
    while (!waiting.empty()) {
        // 1. The transaction, and with it the file's write lock.
        std::unique_lock<std::mutex> gate;
        try {
            // The session is opened lazily, and again after a failed commit dropped it; failing to
            // open it or to begin fails every job still waiting.
            if (!session_) {
                session_ = std::make_unique<Session>(path_);
            }
            // The gate stays held for the whole pass and is released when this lock leaves scope
            // at the end of it.
            gate = std::unique_lock(*gate_);
            session_->db().run("BEGIN IMMEDIATE");
        } catch (const Failure& failure) {
            settleAll(waiting, &failure);
            return;
        }
        SqliteDatabase& db = session_->db();
        // With inBatch set, the session's connection and account store turn their transactions
        // into savepoints of this one.
        db.setInBatch(true);
        // 2. Each job under its own savepoint.
        bool transactionLost = false;
        while (!waiting.empty() && !transactionLost) {
            WriteJob* job = waiting.back();
            waiting.pop_back();
            std::optional<Failure> own;
            try {
                db.run("SAVEPOINT garden_job");
                try {
                    job->run(*session_);
                    // A transaction the job left open on the connection is not kept, as a
                    // connection dropped inside one keeps nothing.
                    session_->connection().rollback();
                } catch (const Failure& failure) {
                    own = failure;
                } catch (const std::exception& e) {
                    own = failureOf(e);
                } catch (...) {
                    own = Failure{error::kInternal,
                                  "A write job failed with an exception that is no error of the "
                                  "garden's: report it to the garden's developers."};
                }
                // Checked before the savepoint is touched: if SQLite ended the whole transaction,
                // garden_job no longer exists and the earlier jobs' work is gone with it.
                if (!db.inTransaction()) {
                    transactionLost = true;
                } else if (own) {
                    db.run("ROLLBACK TO garden_job");
                    db.run("RELEASE garden_job");
                } else {
                    db.run("RELEASE garden_job");
                }
            } catch (const Failure& failure) {
                // The savepoint itself failed: the transaction is in doubt.
                own = own ? own : failure;
                transactionLost = true;
            }
            if (transactionLost) {
                const Failure lost = lostBatch();
                // The job that met the loss gets its own failure if it had one; each job whose
                // work the transaction held gets lostBatch.
                job->settle(own ? &*own : &lost);
                settleAll(inTransaction, &lost);
            } else if (own) {
                job->settle(&*own);
            } else {
                // This job's answer waits for the commit, since a failed commit would undo its
                // work.
                inTransaction.push_back(job);
            }
        }
        // 3. One commit for the batch; the answers only after it.
        try {
            if (!db.inTransaction()) {
                throw lostBatch();
            }
            db.run("COMMIT");
            db.setInBatch(false);
            // Answers go out only now, so no job hears of success for work that a failed commit
            // would have undone.
            settleAll(inTransaction, nullptr);
        } catch (const Failure& failure) {
            if (db.inTransaction()) {
                try {
                    db.run("ROLLBACK");
                } catch (const Failure&) {
                    // Closing the handle below rolls back all the same.
                }
            }
            db.setInBatch(false);
            settleAll(inTransaction, &failure);
            // A handle whose commit failed may hold a broken state: the next batch opens afresh.
            session_.reset();
        }
    }
}

}  // namespace garden::store
