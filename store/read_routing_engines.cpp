#include "store/read_routing_engines.h"

namespace garden::store {

namespace {

// One connection string's connection whose transactions each run on the database of their kind.
class ReadRoutingConnection final : public EngineConnection {
  public:
    ReadRoutingConnection(std::shared_ptr<StoreEngines> engines, std::string primary, std::string readOnly)
        : engines_(std::move(engines)), primary_(std::move(primary)), readOnly_(std::move(readOnly)) {}

    void begin(Transaction kind) override {
        // A transaction begun over an open one discards the open one, as every engine does.
        current_.reset();
        current_ = engines_->connect(kind == Transaction::Read ? readOnly_ : primary_);
        current_->begin(kind);
    }

    void commit() override {
        if (current_) {
            auto ending = std::move(current_);
            ending->commit();
        }
    }

    void rollback() override {
        if (current_) {
            auto ending = std::move(current_);
            ending->rollback();
        }
    }

    void execute(std::string_view sql) override { here().execute(sql); }

    std::optional<StoreRow> selectFirstRow(std::string_view sql, int cursorType, int lockType) override {
        return here().selectFirstRow(sql, cursorType, lockType);
    }

  private:
    // The open transaction's connection; outside a transaction a statement runs on its own on the
    // primary, where a write can go.
    EngineConnection& here() {
        if (!current_) {
            if (!lone_) {
                lone_ = engines_->connect(primary_);
            }
            return *lone_;
        }
        return *current_;
    }

    std::shared_ptr<StoreEngines> engines_;
    std::string primary_;
    std::string readOnly_;
    std::unique_ptr<EngineConnection> current_;
    std::unique_ptr<EngineConnection> lone_;
};

}  // namespace

ReadRoutingEngines::ReadRoutingEngines(std::shared_ptr<StoreEngines> inner, std::string primary,
                                       std::string readOnly)
    : inner_(std::move(inner)), primary_(std::move(primary)), readOnly_(std::move(readOnly)) {}

std::unique_ptr<EngineConnection> ReadRoutingEngines::connect(std::string_view connectionString) {
    if (connectionString != primary_) {
        return inner_->connect(connectionString);
    }
    return std::make_unique<ReadRoutingConnection>(inner_, primary_, readOnly_);
}

}  // namespace garden::store
