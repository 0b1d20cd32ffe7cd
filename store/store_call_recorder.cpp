/*
 * Wraps each connection the inner engines open in a RecordingConnection. Before forwarding a call,
 * it appends a StoreCall to the recorder's vector, so a call that throws is still recorded. line
 * turns a call into text, and lines and statements read the vector back as those texts.
 */
#include "store/store_call_recorder.h"

namespace garden::store {

namespace {

class RecordingConnection final : public ForwardingConnection {
  public:
    // `calls` is the recorder's own vector; the connection must not outlive the recorder.
    RecordingConnection(std::unique_ptr<EngineConnection> inner, std::vector<StoreCall>& calls)
        : ForwardingConnection(std::move(inner)), calls_(calls) {}

    void begin(Transaction kind) override {
        calls_.push_back(
            {kind == Transaction::Write ? StoreCall::Kind::BeginWrite : StoreCall::Kind::BeginRead, {}});
        ForwardingConnection::begin(kind);
    }
    void commit() override {
        calls_.push_back({StoreCall::Kind::Commit, {}});
        ForwardingConnection::commit();
    }
    void rollback() override {
        calls_.push_back({StoreCall::Kind::Rollback, {}});
        ForwardingConnection::rollback();
    }
    void execute(std::string_view sql) override {
        calls_.push_back({StoreCall::Kind::Execute, std::string(sql)});
        ForwardingConnection::execute(sql);
    }
    // Keeps the cursor and lock numbers along with the text, since line prints them.
    std::optional<StoreRow> selectFirstRow(std::string_view sql, int cursorType, int lockType) override {
        calls_.push_back({StoreCall::Kind::Select, std::string(sql), cursorType, lockType});
        return ForwardingConnection::selectFirstRow(sql, cursorType, lockType);
    }

  private:
    std::vector<StoreCall>& calls_;
};

}  // namespace

// The switch covers every Kind; the final return is reached only by a value outside the enum.
std::string StoreCall::line() const {
    switch (kind) {
        case Kind::Connect:
            return "connect";
        case Kind::BeginRead:
            return "begin read";
        case Kind::BeginWrite:
            return "begin write";
        case Kind::Select:
            return "select " + std::to_string(cursorType) + "," + std::to_string(lockType) + " " + sql;
        case Kind::Execute:
            return "execute " + sql;
        case Kind::Commit:
            return "commit";
        case Kind::Rollback:
            return "rollback";
    }
    return {};
}

std::unique_ptr<EngineConnection> StoreCallRecorder::connect(std::string_view connectionString) {
    // Recorded before the inner connect, so a connect that fails still shows.
    calls.push_back({StoreCall::Kind::Connect, {}});
    return std::make_unique<RecordingConnection>(ForwardingEngines::connect(connectionString), calls);
}

std::vector<std::string> StoreCallRecorder::lines() const {
    std::vector<std::string> out;
    out.reserve(calls.size());
    for (const auto& call : calls) {
        out.push_back(call.line());
    }
    return out;
}

std::vector<std::string> StoreCallRecorder::statements() const {
    std::vector<std::string> out;
    for (const auto& call : calls) {
        // Transaction and connect calls are left out; the kept lines read as in lines().
        if (call.kind == StoreCall::Kind::Select || call.kind == StoreCall::Kind::Execute) {
            out.push_back(call.line());
        }
    }
    return out;
}

}  // namespace garden::store
