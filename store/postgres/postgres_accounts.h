#pragma once

#include <string>

#include "store/account_store.h"
#include "store/postgres/postgres_connection.h"

namespace garden::store {

// Accounts (garden_accounts) and sessions (garden_sessions) in the same PostgreSQL database as
// the player table. Every method is one statement or one short transaction, so a lost connection
// is noticed and made again before the next one.
class PostgresAccountStore final : public AccountStore {
  public:
    explicit PostgresAccountStore(const std::string& connectionString) : db_(connectionString) {}

    void createTables() override;
    bool signUp(std::string_view name, std::string_view passwordHash, std::int64_t startingSilver) override;
    std::optional<std::string> passwordHash(std::string_view name) override;
    bool setPasswordHash(std::string_view name, std::string_view passwordHash) override;
    std::optional<Purse> purse(std::string_view name) override;

    void createSession(std::string_view idHash, std::string_view name, std::int64_t expiresAt) override;
    std::optional<std::string> touchSession(std::string_view idHash, std::int64_t now,
                                            std::int64_t newExpiry) override;
    void removeSession(std::string_view idHash) override;
    std::int64_t liveSessions(std::int64_t now) override;
    std::int64_t accountCount() override;
    std::vector<AccountRow> accounts(const std::optional<std::string>& after, std::size_t limit) override;
    std::size_t putAccounts(const std::vector<AccountRow>& rows, bool overwrite) override;

  private:
    bool hasAccountsTable();
    // Writes the account's password hash, replacing one the name has.
    void storeHash(std::string_view name, std::string_view passwordHash);
    PostgresDatabase db_;
};

}  // namespace garden::store
