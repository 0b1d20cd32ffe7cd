#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/forwarding_engines.h"

namespace garden::store {

// One call made on the recorded engines, with its SQL text.
struct StoreCall {
    enum class Kind { Connect, BeginRead, BeginWrite, Select, Execute, Commit, Rollback };
    Kind kind;
    std::string sql;     // empty but for Select and Execute
    int cursorType = 0;  // a Select's cursor and lock numbers
    int lockType = 0;

    // The call as one line: "connect", "begin write", "begin read", "select 3,3 <sql>" (the cursor
    // and lock numbers, then the text), "execute <sql>", "commit", "rollback".
    std::string line() const;
};

// Runs the inner engines and keeps every call of the connections it opens, in order, each kept
// before it runs (so a call that fails is kept too): what the tests hold the statements of a
// request to, and what the benchmark's floors send again. The calls are kept without a lock: one
// request at a time on a recorder.
class StoreCallRecorder final : public ForwardingEngines {
  public:
    explicit StoreCallRecorder(std::shared_ptr<StoreEngines> inner) : ForwardingEngines(std::move(inner)) {}
    std::unique_ptr<EngineConnection> connect(std::string_view connectionString) override;

    std::vector<StoreCall> calls;

    // Every call as its line, in order.
    std::vector<std::string> lines() const;
    // The lines of the selects and executes only.
    std::vector<std::string> statements() const;
};

}  // namespace garden::store
