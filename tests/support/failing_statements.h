#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/forwarding_engines.h"

namespace garden::testing {

// Engines whose connections fail the statements listed in texts as a database error would
// (error::kDatabase), and those listed in conflicting as a transaction conflict would
// (Failure::conflict), without reaching the inner engines; every other call goes through.
class FailingStatements final : public store::ForwardingEngines {
  public:
    explicit FailingStatements(std::shared_ptr<StoreEngines> inner) : ForwardingEngines(std::move(inner)) {}
    std::unique_ptr<EngineConnection> connect(std::string_view connectionString) override;

    std::vector<std::string> texts;
    std::vector<std::string> conflicting;
};

}  // namespace garden::testing
