/*
 * Wraps each connection the real engines hand out in a recorder that appends one text per call to
 * the owning RecordingEngines and then passes the call on, so a test can compare the exact order
 * of connects, transactions and SQL. All connections of one RecordingEngines write to the same
 * calls vector, so their entries interleave in the order the calls happened.
 */
#include "tests/support/recording_engines.h"

#include <algorithm>

#include "myhua/frame/failure.h"

namespace garden::testing {

namespace {

class RecordingConnection final : public EngineConnection {
  public:
    RecordingConnection(std::unique_ptr<EngineConnection> real, RecordingEngines& log)
        : real_(std::move(real)), log_(log) {}

    void begin(Transaction kind) override {
        log_.calls.push_back(kind == Transaction::Write ? "begin write" : "begin read");
        real_->begin(kind);
    }
    void commit() override {
        log_.calls.push_back("commit");
        real_->commit();
    }
    void rollback() override {
        log_.calls.push_back("rollback");
        real_->rollback();
    }
    void execute(std::string_view sql) override {
        log_.calls.push_back("execute " + std::string(sql));
        // Matching is by exact, whole text. The call is logged before this check, so a statement
        // made to fail still shows in calls.
        if (std::find(log_.failingStatements.begin(), log_.failingStatements.end(), sql) !=
            log_.failingStatements.end()) {
            fail(error::kDatabase, "injected database error");
        }
        real_->execute(sql);
    }
    // The cursor and lock types go into the entry as numbers, so a test can tell how a row was
    // read as well as which SQL read it.
    std::optional<StoreRow> selectFirstRow(std::string_view sql, int cursorType, int lockType) override {
        log_.calls.push_back("select " + std::to_string(cursorType) + "," + std::to_string(lockType) + " " +
                             std::string(sql));
        return real_->selectFirstRow(sql, cursorType, lockType);
    }

  private:
    std::unique_ptr<EngineConnection> real_;
    // A reference: the RecordingEngines must outlive every connection it made.
    RecordingEngines& log_;
};

}  // namespace

RecordingEngines::RecordingEngines(std::shared_ptr<StoreEngines> real) : real_(std::move(real)) {}

std::unique_ptr<EngineConnection> RecordingEngines::connect(std::string_view connectionString) {
    calls.push_back("connect");
    return std::make_unique<RecordingConnection>(real_->connect(connectionString), *this);
}

std::vector<std::string> RecordingEngines::statements() const {
    std::vector<std::string> out;
    for (const auto& c : calls) {
        // rfind with start position 0 only tests whether the entry begins with the prefix;
        // connect, begin, commit and rollback entries are dropped.
        if (c.rfind("select ", 0) == 0 || c.rfind("execute ", 0) == 0) {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace garden::testing
