#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <map>
#include <stdexcept>

#include "bench/sql_floor.h"

namespace garden::bench {

namespace {

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

// The PostgreSQL floor: every statement a named prepared statement of the server, its quoted
// literals bound as text parameters, each sent and answered in its own round trip as a client
// library sends it. The transaction texts are those the engine sends, and so is a select of a
// write transaction: it reads its row FOR UPDATE there, which is part of the database's work.
class PostgresFloor final : public SqlFloor {
  public:
    explicit PostgresFloor(const std::string& connectionString)
        : conn_(PQconnectdb(connectionString.c_str())) {
        if (PQstatus(conn_) != CONNECTION_OK) {
            throw std::runtime_error("the PostgreSQL floor cannot connect: " +
                                     std::string(PQerrorMessage(conn_)));
        }
    }
    ~PostgresFloor() override { PQfinish(conn_); }
    PostgresFloor(const PostgresFloor&) = delete;
    PostgresFloor& operator=(const PostgresFloor&) = delete;

    std::size_t add(const std::vector<StoreCall>& calls) override {
        static constexpr FloorDialect kPostgres{"BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY",
                                                "BEGIN ISOLATION LEVEL READ COMMITTED",
                                                store::Placeholders::Numbered, true};
        std::vector<Step> steps;
        for (auto& statement : floorStatements(calls, kPostgres)) {
            steps.push_back({prepareShape(statement.shape), std::move(statement.literals)});
        }
        requests_.push_back(std::move(steps));
        return requests_.size() - 1;
    }

    void run(std::size_t request) override {
        std::vector<const char*> values;
        for (const auto& step : requests_[request]) {
            values.clear();
            for (const auto& literal : step.literals) {
                values.push_back(literal.c_str());
            }
            Result result(PQexecPrepared(conn_, step.statement->c_str(), static_cast<int>(values.size()),
                                         values.data(), nullptr, nullptr, 0),
                          &PQclear);
            const ExecStatusType status = PQresultStatus(result.get());
            if (status == PGRES_TUPLES_OK) {
                const int rows = PQntuples(result.get());
                const int columns = PQnfields(result.get());
                for (int row = 0; row < rows; ++row) {
                    for (int column = 0; column < columns; ++column) {
                        benchmark::DoNotOptimize(PQgetvalue(result.get(), row, column));
                        benchmark::DoNotOptimize(PQgetlength(result.get(), row, column));
                    }
                }
            } else if (status != PGRES_COMMAND_OK) {
                throw std::runtime_error("the floor's statement failed: " +
                                         std::string(PQresultErrorMessage(result.get())));
            }
        }
    }

  private:
    struct Step {
        const std::string* statement;  // the prepared statement's name
        std::vector<std::string> literals;
    };

    const std::string* prepareShape(const std::string& shape) {
        auto it = statements_.find(shape);
        if (it != statements_.end()) {
            return &it->second;
        }
        std::string name = "floor" + std::to_string(statements_.size());
        Result result(PQprepare(conn_, name.c_str(), shape.c_str(), 0, nullptr), &PQclear);
        if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
            throw std::runtime_error("cannot prepare " + shape + ": " + PQresultErrorMessage(result.get()));
        }
        return &statements_.emplace(shape, std::move(name)).first->second;
    }

    PGconn* conn_;
    std::map<std::string, std::string> statements_;  // shape -> prepared statement's name
    std::vector<std::vector<Step>> requests_;
};

}  // namespace

std::unique_ptr<SqlFloor> postgresFloor(const std::string& connectionString) {
    return std::make_unique<PostgresFloor>(connectionString);
}

}  // namespace garden::bench
