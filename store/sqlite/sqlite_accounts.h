#pragma once

#include <string>

#include "store/account_store.h"
#include "store/sqlite/sqlite_connection.h"

namespace garden::store {

// Accounts in the table garden_accounts of the same SQLite file as the player table.
class SqliteAccountStore final : public AccountStore {
  public:
    SqliteAccountStore(const std::string& path, bool create) : db_(path, create), path_(path) {}

    void createTables() override;
    bool signUp(std::string_view name, std::string_view passwordHash, std::int64_t startingSilver) override;
    std::optional<std::string> passwordHash(std::string_view name) override;
    bool setPasswordHash(std::string_view name, std::string_view passwordHash) override;
    std::optional<Purse> purse(std::string_view name) override;

  private:
    bool playerExists(std::string_view name);
    void storeHash(std::string_view name, std::string_view passwordHash);
    SqliteDatabase db_;
    std::string path_;
};

}  // namespace garden::store
