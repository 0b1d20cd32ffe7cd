#include "tests/support/engine_fixtures.h"

#include "tests/support/test_database.h"

namespace garden::testing {

namespace {

class SqliteDatabaseFixture final : public EngineDatabase {
  public:
    std::string connectionString() const override { return db_.connectionString(); }

  private:
    TestDatabase db_;
};

}  // namespace

std::unique_ptr<EngineDatabase> freshSqliteDatabase() {
    return std::make_unique<SqliteDatabaseFixture>();
}

}  // namespace garden::testing
