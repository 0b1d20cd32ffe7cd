#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "myhua/frame/store_engine.h"
#include "store/forwarding_engines.h"
#include "store/thread_safety.h"

namespace garden::store {

// Keeps connections open between requests, as the data-access library's session pooling does:
// the component still opens and closes a connection per operation, but the file is opened once
// per pooled connection instead of once per request. A connection goes back to the pool rolled
// back, outside any transaction; one that cannot be rolled back is dropped.
class PooledStoreEngines final : public ForwardingEngines,
                                 public std::enable_shared_from_this<PooledStoreEngines> {
  public:
    // At most maxIdle connections per connection string wait in the pool.
    static std::shared_ptr<PooledStoreEngines> create(std::shared_ptr<StoreEngines> engines,
                                                      std::size_t maxIdle);

    std::unique_ptr<EngineConnection> connect(std::string_view connectionString) override
        GARDEN_EXCLUDES(mutex_);

    // Connections waiting in the pool for this connection string.
    std::size_t idleCount(std::string_view connectionString) GARDEN_EXCLUDES(mutex_);

  private:
    PooledStoreEngines(std::shared_ptr<StoreEngines> engines, std::size_t maxIdle)
        : ForwardingEngines(std::move(engines)), maxIdle_(maxIdle) {}
    friend class PooledConnection;
    void giveBack(const std::string& connectionString, std::unique_ptr<EngineConnection> connection)
        GARDEN_EXCLUDES(mutex_);

    const std::size_t maxIdle_;
    Mutex mutex_;
    std::map<std::string, std::vector<std::unique_ptr<EngineConnection>>, std::less<>> idle_
        GARDEN_GUARDED_BY(mutex_);
};

}  // namespace garden::store
