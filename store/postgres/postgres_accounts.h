#pragma once

#include <string>

#include "store/account_store.h"
#include "store/postgres/postgres_connection.h"

namespace garden::store {

// Accounts (garden_accounts), sessions (garden_sessions) and login attempts (garden_login_attempts) in the
// same PostgreSQL database as the player table. Every method is one statement or one short transaction, so a
// lost connection is noticed and made again before the next one.
class PostgresAccountStore final : public AccountStore {
  public:
    explicit PostgresAccountStore(const std::string& connectionString) : db_(connectionString) {}

    void createTables() override;
    SignUpResult signUp(std::string_view name, std::string_view nameKey, std::string_view passwordHash,
                        std::int64_t startingSilver) override;
    std::optional<std::string> playerWithNameKey(std::string_view nameKey) override;
    void putNameKeys(const std::vector<std::pair<std::string, std::string>>& keys) override;
    std::vector<std::string> namesWithoutKey(const std::optional<std::string>& after,
                                             std::size_t limit) override;
    std::optional<std::string> passwordHash(std::string_view name) override;
    bool setPasswordHash(std::string_view name, std::string_view passwordHash) override;
    std::optional<Purse> purse(std::string_view name) override;

    void createSession(std::string_view idHash, std::string_view name, std::int64_t expiresAt) override;
    std::optional<std::string> touchSession(std::string_view idHash, std::int64_t now,
                                            std::int64_t newExpiry) override;
    std::optional<SessionRow> readSession(std::string_view idHash) override;
    void removeSession(std::string_view idHash) override;
    std::int64_t liveSessions(std::int64_t now) override;
    std::int64_t removeExpiredSessions(std::int64_t now, std::int64_t atMost) override;
    std::int64_t accountCount() override;
    std::vector<AccountRow> accounts(const std::optional<std::string>& after, std::size_t limit) override;
    std::size_t putAccounts(const std::vector<AccountRow>& rows, bool overwrite) override;
    std::optional<std::int64_t> takeAttempt(std::string_view kind, std::string_view subject, Rule rule,
                                            std::int64_t nowMs) override;
    void forgetAttemptsBefore(std::int64_t beforeMs) override;
    void readEveryTable() override;

  private:
    bool hasAccountsTable();
    // Writes the account's password hash, replacing one the name has.
    void storeHash(std::string_view name, std::string_view passwordHash);
    void storeNameKey(std::string_view name, std::string_view nameKey);
    // playerWithNameKey on the connection as it is (inside a transaction).
    std::optional<std::string> findNameKey(std::string_view nameKey);
    PostgresDatabase db_;
};

}  // namespace garden::store
