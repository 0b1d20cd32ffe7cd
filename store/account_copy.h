#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace garden::store {

// An account as a copy moves it to another database.
struct AccountRow {
    std::string name;
    std::string passwordHash;
    std::string created;  // "YYYY-MM-DD HH:MM:SS", UTC
};

// For copying the accounts to another database (the sessions stay where they are).
class AccountCopy {
  public:
    virtual ~AccountCopy() = default;
    // Their number, a page of at most `limit` in the order of the names after `after` (from the
    // first without it), and accounts written as given in one transaction, a name that exists
    // replaced only with overwrite; the number written. A database without the accounts table has
    // none.
    virtual std::int64_t accountCount() = 0;
    virtual std::vector<AccountRow> accounts(const std::optional<std::string>& after, std::size_t limit) = 0;
    virtual std::size_t putAccounts(const std::vector<AccountRow>& rows, bool overwrite) = 0;
};

}  // namespace garden::store
