#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "store/player_admin.h"
#include "store/sqlite/sqlite_database.h"
#include "store/sqlite/write_gate.h"

namespace garden::store {

class SqlitePlayerAdmin final : public PlayerAdmin {
  public:
    SqlitePlayerAdmin(const std::string& path, bool create) : db_(path, create), gate_(writeGateFor(path)) {}

    void createTables() override;
    std::optional<std::string> addMissingNameIndex() override;
    std::vector<std::string> tableNames() override;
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
    bool nameLookupHasIndex();
    // Fails, saying how to make it, when the database has no player table.
    void requirePlayerTable();
    // Runs a change with one or two texts bound (?1, ?2; no second when empty); the rows changed.
    std::int64_t changeAll(const char* sql, std::string_view first, std::string_view second = {});
    SqliteDatabase db_;
    std::shared_ptr<std::mutex> gate_;  // the file's write gate, for its transactions
};

}  // namespace garden::store
