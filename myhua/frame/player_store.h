#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "myhua/frame/store_engine.h"
#include "myhua/frame/value.h"

namespace garden {

// Cursor and lock numbers of the data-access library, passed on as the roads give them.
namespace cursor {
inline constexpr int kDynamic = 2;
inline constexpr int kStatic = 3;
}  // namespace cursor
namespace lock {
inline constexpr int kPessimistic = 2;
inline constexpr int kOptimistic = 3;
}  // namespace lock

// The player store, shaped like the data-access objects the roads were written against:
// a Connection opened from the connection string, update texts executed on it, and a Recordset
// over one row read column by column. Every call on an object that is closed or was never
// opened fails, so the steps after a refusal change nothing.
class Connection {
  public:
    // Engines left out (null) make open fail like an object that was never set.
    explicit Connection(StoreEngines* engines) : engines_(engines) {}
    ~Connection();  // a transaction still open here is rolled back
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Connection.Open: connects and starts the request's transaction.
    void open(const Value& connectionString, Transaction kind);
    // Connection.Execute of an update text.
    void execute(const std::string& sql);
    // Connection.Close: commits what the request did and closes.
    void close();

    EngineConnection& engine();

  private:
    StoreEngines* engines_;
    std::unique_ptr<EngineConnection> engine_;
};

class Recordset {
  public:
    // Recordset.Open: the first row of the select becomes the current row.
    void open(const std::string& sql, Connection& connection, int cursorType, int lockType);
    // Recordset.Fields(name).Value of the current row.
    Value field(std::string_view column) const;
    // Recordset.Close.
    void close();

  private:
    bool open_ = false;
    std::optional<StoreRow> row_;
};

}  // namespace garden
