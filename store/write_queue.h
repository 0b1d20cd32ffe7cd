#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "myhua/frame/failure.h"
#include "myhua/frame/store_engine.h"
#include "store/account_store.h"

namespace garden::store {

// What a write job works on: the writer's one connection to the database, for the component and
// for the host's own tables alike. Inside a job, begin/commit/rollback of either are savepoints
// of the batch's transaction; the batch's commit is what keeps them.
class WriteSession {
  public:
    virtual ~WriteSession() = default;
    virtual EngineConnection& connection() = 0;
    virtual AccountStore& accounts() = 0;
};

// One piece of write work, queued for the database's writer.
class WriteJob {
  public:
    virtual ~WriteJob() = default;
    // Runs in the writer's batch, under a savepoint of its own: a Failure it throws rolls back
    // its savepoint alone and is handed to settle.
    virtual void run(WriteSession& session) = 0;
    // Called once, after the batch's end: with nothing when what run did is kept (committed), with
    // the failure when it is not (run failed, the batch could not begin, or its commit failed).
    // Must not throw.
    virtual void settle(const Failure* failure) noexcept = 0;
};

// The queue of one database's writer. Jobs run in arrival order; those that wait together run
// in one transaction, committed once.
class WriteQueue {
  public:
    virtual ~WriteQueue() = default;
    virtual void submit(std::unique_ptr<WriteJob> job) = 0;
    // Queues the jobs together, in order: they run in one batch when the bound allows.
    virtual void submitAll(std::vector<std::unique_ptr<WriteJob>> jobs) = 0;
};

// Engines that lend one connection to whatever connects: the component run inside a write job
// reaches the writer's connection this way. Dropping the lent connection inside a transaction
// rolls back what that transaction did, as closing a connection does.
class LendingEngines final : public StoreEngines {
  public:
    explicit LendingEngines(EngineConnection& lent) : lent_(lent) {}
    std::unique_ptr<EngineConnection> connect(std::string_view connectionString) override;

  private:
    EngineConnection& lent_;
};

}  // namespace garden::store
