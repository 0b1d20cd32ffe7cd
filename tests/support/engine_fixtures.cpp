#include "tests/support/engine_fixtures.h"

#include "tests/support/postgres_server.h"
#include "tests/support/test_database.h"

namespace garden::testing {

namespace {

class SqliteDatabaseFixture final : public EngineDatabase {
  public:
    std::string connectionString() const override { return db_.connectionString(); }

  private:
    TestDatabase db_;
};

class PostgresDatabaseFixture final : public EngineDatabase {
  public:
    std::string connectionString() const override { return db_.connectionString(); }

  private:
    TestDatabase db_{EngineKind::Postgres};
};

void skipOrFailWithoutServer() {
    GARDEN_NEED_POSTGRES();
}

}  // namespace

std::unique_ptr<EngineDatabase> freshSqliteDatabase() {
    return std::make_unique<SqliteDatabaseFixture>();
}

std::unique_ptr<EngineDatabase> freshPostgresDatabase() {
    if (!testPostgresServer()) {
        skipOrFailWithoutServer();
        return std::make_unique<SqliteDatabaseFixture>();
    }
    return std::make_unique<PostgresDatabaseFixture>();
}

}  // namespace garden::testing
