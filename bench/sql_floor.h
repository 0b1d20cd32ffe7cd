#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "store/literal_lifting.h"
#include "store/store_call_recorder.h"

namespace garden::bench {

// The calls of a request, as a store::StoreCallRecorder keeps them.
using store::StoreCall;

// The floor of a request: the statements the component sent for it, sent straight through the
// engine's own client library with every statement prepared once and its quoted literals bound
// as parameters. Nothing the component does is in it; what it costs is the database work the
// request cannot do without. One class per engine.
class SqlFloor {
  public:
    virtual ~SqlFloor() = default;
    // Takes one request's calls, preparing the statements they need (once per statement shape)
    // and lifting their literals out; outside the timed loop. Gives the request's number.
    virtual std::size_t add(const std::vector<StoreCall>& calls) = 0;
    // Sends the calls of a request added before, reading every column of every row a select gives.
    virtual void run(std::size_t request) = 0;
};

// One statement of a request as the floor sends it: its text with the quoted literals lifted out
// (a transaction's fixed text as it is), the literals to bind, and whether it gives rows.
struct FloorStatement {
    std::string shape;
    std::vector<std::string> literals;
    bool isSelect;
};

// What an engine sends for the calls: its transaction texts, its places for parameters, and
// whether a write transaction's select reads its row FOR UPDATE (as the PostgreSQL engine sends it).
struct FloorDialect {
    const char* beginRead;
    const char* beginWrite;
    store::Placeholders placeholders;
    bool lockWriteSelects;
};

// The statements the floor sends for one request's calls; fails for a text whose literals
// cannot be lifted.
std::vector<FloorStatement> floorStatements(const std::vector<StoreCall>& calls, const FloorDialect& dialect);

// The SQLite floor on the file at `path`, set up as the engine sets up its connections.
std::unique_ptr<SqlFloor> sqliteFloor(const std::string& path);
// The PostgreSQL floor on the database of a libpq connection string.
std::unique_ptr<SqlFloor> postgresFloor(const std::string& connectionString);

}  // namespace garden::bench
