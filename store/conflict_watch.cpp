#include "store/conflict_watch.h"

#include "store/transaction_conflict.h"

namespace garden::store {

namespace {

class WatchedConnection final : public EngineConnection {
  public:
    WatchedConnection(std::unique_ptr<EngineConnection> inner, std::shared_ptr<std::atomic<bool>> conflict)
        : inner_(std::move(inner)), conflict_(std::move(conflict)) {}

    void begin(Transaction kind) override {
        watched([&] { inner_->begin(kind); });
    }
    void commit() override {
        watched([&] { inner_->commit(); });
    }
    void rollback() override {
        watched([&] { inner_->rollback(); });
    }
    void execute(std::string_view sql) override {
        watched([&] { inner_->execute(sql); });
    }
    std::optional<StoreRow> selectFirstRow(std::string_view sql, int cursorType, int lockType) override {
        std::optional<StoreRow> row;
        watched([&] { row = inner_->selectFirstRow(sql, cursorType, lockType); });
        return row;
    }

  private:
    template <class Work>
    void watched(Work work) {
        try {
            work();
        } catch (const TransactionConflict&) {
            conflict_->store(true);
            throw;
        }
    }

    std::unique_ptr<EngineConnection> inner_;
    std::shared_ptr<std::atomic<bool>> conflict_;
};

}  // namespace

std::unique_ptr<EngineConnection> ConflictWatch::connect(std::string_view connectionString) {
    return std::make_unique<WatchedConnection>(engines_->connect(connectionString), conflict_);
}

}  // namespace garden::store
