#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "myhua/frame/value.h"

namespace garden {

enum class Transaction { Read, Write };

// One row of a select, its columns in the order of the select.
struct StoreRow {
    std::vector<std::pair<std::string, Value>> columns;
};

// One open connection of a database engine. Engines report every error as a Failure.
class EngineConnection {
  public:
    virtual ~EngineConnection() = default;
    // A transaction around the whole request: Write takes the write lock before the first select,
    // so two writers of one database run one after the other.
    virtual void begin(Transaction kind) = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    // Carries out one statement. Inside a transaction a failing statement fails alone: the
    // transaction stays usable and keeps what earlier statements did.
    virtual void execute(std::string_view sql) = 0;
    // The first row of a select, or nothing when no row matches. The cursor and lock numbers
    // are those of the data-access library; an engine may ignore them.
    virtual std::optional<StoreRow> selectFirstRow(std::string_view sql, int cursorType, int lockType) = 0;
};

// Opens connections from connection strings; the string picks the engine.
class StoreEngines {
  public:
    virtual ~StoreEngines() = default;
    virtual std::unique_ptr<EngineConnection> connect(std::string_view connectionString) = 0;
};

}  // namespace garden
