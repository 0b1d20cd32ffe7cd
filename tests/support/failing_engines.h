#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "store/forwarding_engines.h"

namespace garden::testing {

// Runs the real engines and numbers every store call from 1, in the order made: connect on the
// engines, then begin, selectFirstRow, execute, commit and rollback on the connections they give.
// A call whose number is in failingCalls fails as the engine would, without reaching it: connect
// with error::kInvalidConnection, every other call with error::kDatabase. The failure's
// description is failureText(number, call), so that a test can find where it ended up.
class FailingEngines final : public store::ForwardingEngines {
  public:
    explicit FailingEngines(std::shared_ptr<StoreEngines> real, std::set<int> failingCalls = {});
    std::unique_ptr<EngineConnection> connect(std::string_view connectionString) override;

    // One entry per call made, in order: "connect", "begin write", "begin read", "select 3,3"
    // (cursor and lock), "execute", "commit", "rollback".
    std::vector<std::string> calls;
    std::set<int> failingCalls;

    static std::string failureText(int number, std::string_view call);

    // Counts the call as made and fails it when its number is listed.
    void made(std::string call);
};

}  // namespace garden::testing
