#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "myhua/frame/store_engine.h"

namespace garden::store {

// Engines that send read transactions to a second database: a standby that replays the primary's
// writes (a PostgreSQL hot standby, reached e.g. with target_session_attrs=prefer-standby).
//
// A connection to `primary` takes its database connection from `inner` when a transaction begins:
// one to `readOnly` for Transaction::Read, one to `primary` for Transaction::Write, and gives it
// back (drops it) when the transaction ends. A read may therefore see the primary as it was a
// moment ago: as old as the standby's replay is behind. Any other connection string goes to
// `inner` as it is.
class ReadRoutingEngines final : public StoreEngines {
  public:
    ReadRoutingEngines(std::shared_ptr<StoreEngines> inner, std::string primary, std::string readOnly);

    std::unique_ptr<EngineConnection> connect(std::string_view connectionString) override;

  private:
    std::shared_ptr<StoreEngines> inner_;
    std::string primary_;
    std::string readOnly_;
};

}  // namespace garden::store
