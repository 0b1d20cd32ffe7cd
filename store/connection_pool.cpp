#include "store/connection_pool.h"

#include "myhua/frame/failure.h"

namespace garden::store {

// A connection lent out by the pool; it goes back when the component drops it.
class PooledConnection final : public ForwardingConnection {
  public:
    PooledConnection(std::shared_ptr<PooledStoreEngines> pool, std::string connectionString,
                     std::unique_ptr<EngineConnection> connection)
        : ForwardingConnection(std::move(connection)),
          pool_(std::move(pool)),
          connectionString_(std::move(connectionString)) {}

    ~PooledConnection() override {
        try {
            inner().rollback();
        } catch (const Failure&) {
            return;  // a connection in an unknown state is closed, not reused
        }
        pool_->giveBack(connectionString_, releaseInner());
    }

  private:
    std::shared_ptr<PooledStoreEngines> pool_;
    std::string connectionString_;
};

std::shared_ptr<PooledStoreEngines> PooledStoreEngines::create(std::shared_ptr<StoreEngines> engines,
                                                               std::size_t maxIdle) {
    return std::shared_ptr<PooledStoreEngines>(new PooledStoreEngines(std::move(engines), maxIdle));
}

std::unique_ptr<EngineConnection> PooledStoreEngines::connect(std::string_view connectionString) {
    std::unique_ptr<EngineConnection> connection;
    {
        const MutexLock lock(mutex_);
        auto it = idle_.find(connectionString);
        if (it != idle_.end() && !it->second.empty()) {
            connection = std::move(it->second.back());
            it->second.pop_back();
        }
    }
    if (!connection) {
        connection = ForwardingEngines::connect(connectionString);
    }
    return std::make_unique<PooledConnection>(shared_from_this(), std::string(connectionString),
                                              std::move(connection));
}

void PooledStoreEngines::giveBack(const std::string& connectionString,
                                  std::unique_ptr<EngineConnection> connection) {
    const MutexLock lock(mutex_);
    auto& idle = idle_[connectionString];
    if (idle.size() < maxIdle_) {
        idle.push_back(std::move(connection));
    }
    // Beyond the limit the connection is closed as it goes out of scope, after the lock is released.
}

std::size_t PooledStoreEngines::idleCount(std::string_view connectionString) {
    const MutexLock lock(mutex_);
    auto it = idle_.find(connectionString);
    return it == idle_.end() ? 0 : it->second.size();
}

}  // namespace garden::store
