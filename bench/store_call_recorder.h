#pragma once

#include <memory>
#include <string>
#include <vector>

#include "myhua/frame/store_engine.h"

namespace garden::bench {

// One call the component made on its store connection, with its SQL text.
struct StoreCall {
    enum class Kind { BeginRead, BeginWrite, Select, Execute, Commit, Rollback };
    Kind kind;
    std::string sql;  // empty but for Select and Execute
};

// Runs the real engines and keeps every call of the connections it opens, in order, so that a
// floor can send the very statements a request sends.
class StoreCallRecorder final : public StoreEngines {
  public:
    explicit StoreCallRecorder(std::shared_ptr<StoreEngines> real) : real_(std::move(real)) {}
    std::unique_ptr<EngineConnection> connect(std::string_view connectionString) override;

    std::vector<StoreCall> calls;

  private:
    std::shared_ptr<StoreEngines> real_;
};

// The calls as lines ("begin write", "select <sql>", ...), for the benchmark's header.
std::string describe(const std::vector<StoreCall>& calls);

}  // namespace garden::bench
