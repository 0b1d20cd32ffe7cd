#pragma once

#include <atomic>
#include <memory>

#include "myhua/frame/store_engine.h"

namespace garden::store {

// Lends the connections of other engines and notes whether any of them met a transaction
// conflict (a TransactionConflict), which the component itself cannot tell from other database
// failures it skips. A host runs each request with a watch of its own and starts the request
// again, from a fresh page, when the watch saw a conflict.
class ConflictWatch final : public StoreEngines {
  public:
    explicit ConflictWatch(std::shared_ptr<StoreEngines> engines) : engines_(std::move(engines)) {}

    std::unique_ptr<EngineConnection> connect(std::string_view connectionString) override;

    // Whether a connection lent by this watch met a conflict.
    bool sawConflict() const { return conflict_->load(); }

  private:
    std::shared_ptr<StoreEngines> engines_;
    std::shared_ptr<std::atomic<bool>> conflict_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace garden::store
