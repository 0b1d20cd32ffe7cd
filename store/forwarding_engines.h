#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "myhua/frame/store_engine.h"

namespace garden::store {

// A connection that hands every call on to another connection. A wrapper (the pool's lent
// connection, a recorder, a counter) derives from it and overrides only the calls it changes;
// the others reach the inner connection as they are.
class ForwardingConnection : public EngineConnection {
  public:
    explicit ForwardingConnection(std::unique_ptr<EngineConnection> inner) : inner_(std::move(inner)) {}

    void begin(Transaction kind) override { inner_->begin(kind); }
    void commit() override { inner_->commit(); }
    void rollback() override { inner_->rollback(); }
    void execute(std::string_view sql) override { inner_->execute(sql); }
    std::optional<StoreRow> selectFirstRow(std::string_view sql, int cursorType, int lockType) override {
        return inner_->selectFirstRow(sql, cursorType, lockType);
    }

  protected:
    EngineConnection& inner() { return *inner_; }
    // Takes the inner connection away, for a wrapper that hands it on when it is dropped; no
    // call may be made on this connection afterwards.
    std::unique_ptr<EngineConnection> releaseInner() { return std::move(inner_); }

  private:
    std::unique_ptr<EngineConnection> inner_;
};

// Engines that hand connect on to other engines. A wrapper derives from it and overrides connect
// to wrap the inner engines' connection (most often in a ForwardingConnection of its own).
class ForwardingEngines : public StoreEngines {
  public:
    explicit ForwardingEngines(std::shared_ptr<StoreEngines> inner) : inner_(std::move(inner)) {}

    std::unique_ptr<EngineConnection> connect(std::string_view connectionString) override {
        return inner_->connect(connectionString);
    }

  protected:
    StoreEngines& inner() { return *inner_; }

  private:
    std::shared_ptr<StoreEngines> inner_;
};

}  // namespace garden::store
