/*
 * Binds the operator's player-table operations to one OdbcDatabase, which is opened from the
 * connection string when the object is built and closed with it.
 */
#pragma once

#include <string>

#include "store/odbc/odbc_connection.h"
#include "store/player_admin.h"

namespace garden::store {

// The operator's access to the player table through ODBC, each change committed at once.
class OdbcPlayerAdmin final : public PlayerAdmin {
  public:
    // A connection failure in OdbcDatabase's constructor passes straight out of here, so an object
    // exists only once it is connected.
    explicit OdbcPlayerAdmin(const std::string& connectionString) : db_(connectionString) {}

    void createTables() override;
    void addPlayer(const NewPlayer& player) override;
    std::optional<PlayerRow> readPlayer(std::string_view name) override;
    bool setGarden(std::string_view name, const Value& garden) override;
    bool setItems(std::string_view name, const Value& items) override;
    std::int64_t playerCount() override;
    std::vector<PlayerRow> players(const std::optional<std::string>& after, std::size_t limit) override;
    std::size_t putPlayers(const std::vector<PlayerRow>& rows, bool overwrite) override;

  private:
    bool readPlayerTableExists();
    bool setColumn(const char* sql, std::string_view name, const Value& value);
    // The single connection every operation uses; it cannot be copied, so neither can this object.
    OdbcDatabase db_;
};

}  // namespace garden::store
