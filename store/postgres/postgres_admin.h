#pragma once

#include <string>

#include "store/player_admin.h"
#include "store/postgres/postgres_connection.h"

namespace garden::store {

// The operator's access to the player table 用户 of a PostgreSQL database.
class PostgresPlayerAdmin final : public PlayerAdmin {
  public:
    explicit PostgresPlayerAdmin(const std::string& connectionString) : db_(connectionString) {}

    void createTables() override;
    void addPlayer(const NewPlayer& player) override;
    std::optional<PlayerRow> readPlayer(std::string_view name) override;
    bool setGarden(std::string_view name, const Value& garden) override;
    bool setItems(std::string_view name, const Value& items) override;
    std::int64_t playerCount() override;
    std::vector<PlayerRow> players(const std::optional<std::string>& after, std::size_t limit) override;
    std::size_t putPlayers(const std::vector<PlayerRow>& rows, bool overwrite) override;
    std::vector<PlayerRow> playersLike(std::string_view text, const std::optional<std::string>& after,
                                       std::size_t limit) override;
    bool removePlayer(std::string_view name) override;
    RenameOutcome renamePlayer(std::string_view from, std::string_view to) override;
    std::int64_t endSessions(std::string_view name) override;

  private:
    bool setColumn(const char* sql, std::string_view name, const Value& value);
    PostgresDatabase db_;
};

// Runs the statements that create tables one host at a time: CREATE TABLE IF NOT EXISTS of two
// hosts starting at once may otherwise both try to create the table and one of them fail.
void createTablesOnce(PostgresDatabase& db, const std::vector<const char*>& statements);

}  // namespace garden::store
