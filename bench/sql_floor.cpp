/*
 * Turns one request's recorded store calls into the statements a floor sends. Transaction calls
 * become the dialect's fixed texts or COMMIT and ROLLBACK. Each select or execute is split into a
 * shape with its quoted literals lifted out, plus the literals to bind. A flag carried through the
 * loop marks whether the latest begin opened a write transaction; where the dialect asks, a select
 * inside one is first rewritten by store::lockingSelect.
 */
#include "bench/sql_floor.h"

#include <stdexcept>

#include "store/postgres/postgres_engine.h"

namespace garden::bench {

std::vector<FloorStatement> floorStatements(const std::vector<StoreCall>& calls,
                                            const FloorDialect& dialect) {
    std::vector<FloorStatement> statements;
    // Set by each begin and left as it is by commit and rollback.
    bool writing = false;
    for (const auto& call : calls) {
        switch (call.kind) {
            case StoreCall::Kind::Connect:
                break;  // the floor's connection is open already
            case StoreCall::Kind::BeginRead:
                statements.push_back({dialect.beginRead, {}, false});
                writing = false;
                break;
            case StoreCall::Kind::BeginWrite:
                statements.push_back({dialect.beginWrite, {}, false});
                writing = true;
                break;
            case StoreCall::Kind::Commit:
                statements.push_back({"COMMIT", {}, false});
                break;
            case StoreCall::Kind::Rollback:
                statements.push_back({"ROLLBACK", {}, false});
                break;
            case StoreCall::Kind::Select:
            case StoreCall::Kind::Execute: {
                const bool select = call.kind == StoreCall::Kind::Select;
                const std::string sql =
                    select && writing && dialect.lockWriteSelects ? store::lockingSelect(call.sql) : call.sql;
                store::LiftedSql lifted;
                // A text whose literals cannot be lifted throws, so the caller gets no statements
                // at all for the request rather than a partial list.
                if (!store::liftLiterals(sql, lifted, dialect.placeholders)) {
                    throw std::runtime_error("the floor cannot lift the literals of " + sql);
                }
                statements.push_back({std::move(lifted.shape), std::move(lifted.literals), select});
                break;
            }
        }
    }
    return statements;
}

}  // namespace garden::bench
