#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "store/account_store.h"
#include "store/sqlite/sqlite_database.h"
#include "store/sqlite/statement_cache.h"
#include "store/sqlite/write_gate.h"

namespace garden::store {

// Accounts in the table garden_accounts of the same SQLite file as the player table.
class SqliteAccountStore final : public AccountStore {
  public:
    SqliteAccountStore(const std::string& path, bool create)
        : owned_(std::make_unique<SqliteDatabase>(path, create)),
          db_(*owned_),
          statements_(db_),
          gate_(writeGateFor(path)) {}
    // The accounts on a handle its owner keeps open (a writer's, sqlite_writer.h), which must
    // outlive the store.
    explicit SqliteAccountStore(SqliteDatabase& shared)
        : db_(shared), statements_(db_), gate_(writeGateFor(shared.path())) {}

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
    bool playerExists(std::string_view name);
    void storeHash(std::string_view name, std::string_view passwordHash);
    void storeNameKey(std::string_view name, std::string_view nameKey);
    // The file's write gate, taken unless the handle is in a writer's batch, which holds it.
    std::unique_lock<std::mutex> gateUnlessInBatch();
    // One statement in its own transaction, behind the file's write gate.
    void writeAlone(std::string_view sql, const std::function<void(SqliteStatement&)>& bind);
    std::unique_ptr<SqliteDatabase> owned_;  // unless the handle is shared
    SqliteDatabase& db_;
    StatementCache statements_;         // the session statements, kept between requests
    std::shared_ptr<std::mutex> gate_;  // the file's write gate, for every write
};

}  // namespace garden::store
