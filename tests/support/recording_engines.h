#pragma once

#include <memory>
#include <string>
#include <vector>

#include "myhua/frame/store_engine.h"

namespace garden::testing {

// Runs the real engines and records every call with its SQL text, in order:
// "connect", "begin write", "select 3,3 <sql>", "execute <sql>", "commit", "rollback".
// Texts listed in failingStatements fail as a database error would, without reaching the engine.
class RecordingEngines final : public StoreEngines {
  public:
    explicit RecordingEngines(std::shared_ptr<StoreEngines> real);
    std::unique_ptr<EngineConnection> connect(std::string_view connectionString) override;

    std::vector<std::string> calls;
    std::vector<std::string> failingStatements;
    // Only the "select ..." and "execute ..." entries.
    std::vector<std::string> statements() const;

  private:
    std::shared_ptr<StoreEngines> real_;
};

}  // namespace garden::testing
