/*
 * Wraps the real store engines so that every connect, and every call on a connection it hands out,
 * is logged in FailingEngines::calls and can be made to fail by its number. FailingConnection
 * reports each call through made before forwarding it. When that call's number is listed, made
 * fails it, so the inner engine is never reached.
 */
#include "tests/support/failing_engines.h"

#include <utility>

#include "myhua/frame/failure.h"

namespace garden::testing {

namespace {

class FailingConnection final : public store::ForwardingConnection {
  public:
    FailingConnection(std::unique_ptr<EngineConnection> real, FailingEngines& engines)
        : ForwardingConnection(std::move(real)), engines_(engines) {}

    void begin(Transaction kind) override {
        // Logging comes before forwarding, so a failing begin never opens a real transaction.
        engines_.made(kind == Transaction::Write ? "begin write" : "begin read");
        ForwardingConnection::begin(kind);
    }
    void commit() override {
        engines_.made("commit");
        ForwardingConnection::commit();
    }
    void rollback() override {
        engines_.made("rollback");
        ForwardingConnection::rollback();
    }
    void execute(std::string_view sql) override {
        engines_.made("execute");
        ForwardingConnection::execute(sql);
    }
    std::optional<StoreRow> selectFirstRow(std::string_view sql, int cursorType, int lockType) override {
        engines_.made("select " + std::to_string(cursorType) + "," + std::to_string(lockType));
        return ForwardingConnection::selectFirstRow(sql, cursorType, lockType);
    }

  private:
    FailingEngines& engines_;
};

}  // namespace

FailingEngines::FailingEngines(std::shared_ptr<StoreEngines> real, std::set<int> failing)
    : ForwardingEngines(std::move(real)), failingCalls(std::move(failing)) {}

std::string FailingEngines::failureText(int number, std::string_view call) {
    return "injected failure of store call " + std::to_string(number) + " (" + std::string(call) + ")";
}

void FailingEngines::made(std::string call) {
    calls.push_back(std::move(call));
    // The number is the call's 1-based position: if the third call made is a select, it fails when
    // failingCalls holds 3.
    const int number = static_cast<int>(calls.size());
    if (failingCalls.count(number) != 0) {
        fail(calls.back() == "connect" ? error::kInvalidConnection : error::kDatabase,
             failureText(number, calls.back()));
    }
}

std::unique_ptr<EngineConnection> FailingEngines::connect(std::string_view connectionString) {
    made("connect");
    // The connection keeps a reference to this object, so the FailingEngines must outlive every
    // connection it gives out.
    return std::make_unique<FailingConnection>(ForwardingEngines::connect(connectionString), *this);
}

}  // namespace garden::testing
