/*
 * Wraps engines so that each connection checks every executed statement against the texts and
 * conflicting lists of its FailingStatements before passing it to the inner connection.
 */
#include "tests/support/failing_statements.h"

#include <algorithm>

#include "myhua/frame/failure.h"

namespace garden::testing {

namespace {

class FailingConnection final : public store::ForwardingConnection {
  public:
    FailingConnection(std::unique_ptr<EngineConnection> inner, const FailingStatements& failing)
        : ForwardingConnection(std::move(inner)), failing_(failing) {}

    void execute(std::string_view sql) override {
        // Matching is on the whole statement text. The lists are read at each call, so a test may
        // change them after connecting. A statement in both lists counts as a database error,
        // because texts is checked first.
        if (listed(failing_.texts, sql)) {
            fail(error::kDatabase, "injected database error");
        }
        if (listed(failing_.conflicting, sql)) {
            throw transactionConflict("injected transaction conflict");
        }
        ForwardingConnection::execute(sql);
    }

  private:
    static bool listed(const std::vector<std::string>& list, std::string_view sql) {
        return std::find(list.begin(), list.end(), sql) != list.end();
    }
    const FailingStatements& failing_;
};

}  // namespace

std::unique_ptr<EngineConnection> FailingStatements::connect(std::string_view connectionString) {
    return std::make_unique<FailingConnection>(ForwardingEngines::connect(connectionString), *this);
}

}  // namespace garden::testing
