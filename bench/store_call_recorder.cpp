/*
 * Records the store calls a component makes. Each connection the real engines open is wrapped, and
 * every begin, commit, rollback, execute and select is appended to the recorder's one calls vector
 * before it is passed on. Calls from every connection land in that vector in the order they were
 * made. A call is recorded even when the real connection then throws. describe renders such a list
 * as text lines.
 */
#include "bench/store_call_recorder.h"

namespace garden::bench {

namespace {

class RecordingConnection final : public EngineConnection {
  public:
    // calls_ refers to the recorder's own vector, so the recorder must outlive every connection it
    // hands out.
    RecordingConnection(std::unique_ptr<EngineConnection> real, std::vector<StoreCall>& calls)
        : real_(std::move(real)), calls_(calls) {}

    // Only the begin's kind is recorded; its sql field stays empty.
    void begin(Transaction kind) override {
        calls_.push_back(
            {kind == Transaction::Write ? StoreCall::Kind::BeginWrite : StoreCall::Kind::BeginRead, {}});
        real_->begin(kind);
    }
    void commit() override {
        calls_.push_back({StoreCall::Kind::Commit, {}});
        real_->commit();
    }
    void rollback() override {
        calls_.push_back({StoreCall::Kind::Rollback, {}});
        real_->rollback();
    }
    void execute(std::string_view sql) override {
        calls_.push_back({StoreCall::Kind::Execute, std::string(sql)});
        real_->execute(sql);
    }
    // The cursor and lock types are passed to the real connection but are not recorded, so only
    // the SQL text reaches the floor.
    std::optional<StoreRow> selectFirstRow(std::string_view sql, int cursorType, int lockType) override {
        calls_.push_back({StoreCall::Kind::Select, std::string(sql)});
        return real_->selectFirstRow(sql, cursorType, lockType);
    }

  private:
    std::unique_ptr<EngineConnection> real_;
    std::vector<StoreCall>& calls_;
};

}  // namespace

// The real engine opens the connection first; the wrapper only adds recording.
std::unique_ptr<EngineConnection> StoreCallRecorder::connect(std::string_view connectionString) {
    return std::make_unique<RecordingConnection>(real_->connect(connectionString), calls);
}

// Each line starts with two spaces, and the SQL text is cut to its first 100 characters. The kinds
// are padded so that select and execute texts line up.
std::string describe(const std::vector<StoreCall>& calls) {
    std::string out;
    for (const auto& call : calls) {
        switch (call.kind) {
            case StoreCall::Kind::BeginRead:
                out += "  begin read\n";
                break;
            case StoreCall::Kind::BeginWrite:
                out += "  begin write\n";
                break;
            case StoreCall::Kind::Select:
                out += "  select  " + call.sql.substr(0, 100) + "\n";
                break;
            case StoreCall::Kind::Execute:
                out += "  execute " + call.sql.substr(0, 100) + "\n";
                break;
            case StoreCall::Kind::Commit:
                out += "  commit\n";
                break;
            case StoreCall::Kind::Rollback:
                out += "  rollback\n";
                break;
        }
    }
    return out;
}

}  // namespace garden::bench
