#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "myhua/frame/failure.h"
#include "myhua/frame/value.h"

namespace garden::store {

// A player's row as the operator sees it.
struct PlayerRow {
    std::string name;
    Value silver;
    Value member;
    Value level;
    Value garden;  // hua
    Value items;   // w7
};

struct NewPlayer {
    std::string name;
    std::int64_t silver = 0;
    bool member = false;
    std::int64_t level = 0;
};

enum class RenameOutcome { Renamed, NoSuchPlayer, NameTaken };

// What operators do to the player table besides the component's own statements.
class PlayerAdmin {
  public:
    virtual ~PlayerAdmin() = default;
    // Creates the player table when it is missing; an existing table is left as it is.
    virtual void createTables() = 0;
    // Gives the player table an index for looking a player up by 姓名 when it has none (a table
    // made by other software), and says what it did; nothing when the lookup had one already.
    // Engines whose tables always have one keep this default.
    virtual std::optional<std::string> addMissingNameIndex() { return std::nullopt; }
    // The names of the tables the database holds, in the order of their names (the engine's own
    // catalog tables left out). Engines that cannot list them give none.
    virtual std::vector<std::string> tableNames() { return {}; }
    // Adds a row; a name that exists already fails.
    virtual void addPlayer(const NewPlayer& player) = 0;
    virtual std::optional<PlayerRow> readPlayer(std::string_view name) = 0;
    // Sets the garden text or the item list of a row as given (null included); false when no such row.
    virtual bool setGarden(std::string_view name, const Value& garden) = 0;
    virtual bool setItems(std::string_view name, const Value& items) = 0;

    // One page of the rows whose name holds `text` (all rows for an empty text), in the order of
    // their names: at most `limit` rows after the name `after`, from the first without it.
    virtual std::vector<PlayerRow> playersLike(std::string_view text, const std::optional<std::string>& after,
                                               std::size_t limit) {
        (void)text, (void)after, (void)limit;
        unsupported();
    }
    // The operator's changes to one player, in one transaction each: the row, the player's account
    // and sessions together. The tables garden_accounts and garden_sessions must exist. False (or
    // NoSuchPlayer) when there is no row of that name.
    virtual bool removePlayer(std::string_view name) {
        (void)name;
        unsupported();
    }
    // The row, the account and the sessions take the new name; refused when a row, an account or
    // a session has it already.
    virtual RenameOutcome renamePlayer(std::string_view from, std::string_view to) {
        (void)from, (void)to;
        unsupported();
    }
    // Ends every session of the player; the number ended.
    virtual std::int64_t endSessions(std::string_view name) {
        (void)name;
        unsupported();
    }

    // For copying the table to another database: the number of rows, the rows in the order of
    // their names (a page of at most `limit` rows after the name `after`, from the first without
    // it), and whole rows written as given in one transaction: a name that exists is replaced
    // with overwrite and left as it is without; the number of rows written.
    virtual std::int64_t playerCount() = 0;
    virtual std::vector<PlayerRow> players(const std::optional<std::string>& after, std::size_t limit) = 0;
    virtual std::size_t putPlayers(const std::vector<PlayerRow>& rows, bool overwrite) = 0;

  private:
    [[noreturn]] static void unsupported() {
        fail(error::kActionNotSupported,
             "This database engine does not list, remove or rename players, or end their sessions: use a "
             "SQLite or PostgreSQL database");
    }
};

}  // namespace garden::store
