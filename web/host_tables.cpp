/*
 * Creates the player and account tables where they are missing, then compares the table names seen
 * before with the host's own list. It writes one note to the log only when the database already
 * held other tables and some host tables were new.
 */
#include "web/host_tables.h"

#include <algorithm>
#include <vector>

#include "store/connection_string_shown.h"
#include "store/engines.h"

namespace garden::web {

namespace {

// The names counted as the host's own: any other name found before creation marks the database as
// another program's.
const std::vector<std::string> kHostTables = {"用户", "garden_accounts", "garden_sessions",
                                              "garden_login_attempts", "garden_name_keys"};

}  // namespace

void makeHostTables(const std::string& connectionString, std::FILE* log) {
    // 1. What the database holds before.
    auto admin = store::openPlayerAdmin(connectionString, /*create=*/true);
    const std::vector<std::string> before = admin->tableNames();
    // 2. The tables made where missing.
    admin->createTables();
    store::openAccountStore(connectionString, /*create=*/false)->createTables();
    // 3. Another program's database is told what was added to it.
    std::vector<std::string> others;
    std::vector<std::string> added;
    for (const std::string& table : before) {
        if (std::find(kHostTables.begin(), kHostTables.end(), table) == kHostTables.end()) {
            others.push_back(table);
        }
    }
    for (const std::string& table : kHostTables) {
        if (std::find(before.begin(), before.end(), table) == before.end()) {
            added.push_back(table);
        }
    }
    // No note when the database was empty or held only these tables, when nothing was added, or
    // when there is no log.
    if (others.empty() || added.empty() || log == nullptr) {
        return;
    }
    auto listed = [](const std::vector<std::string>& names) {
        std::string text;
        for (const std::string& name : names) {
            // Joins with ", ": {"a", "b"} gives "a, b".
            text += (text.empty() ? "" : ", ") + name;
        }
        return text;
    };
    const std::string note = "garden serve: the database " + store::withoutPassword(connectionString) +
                             " holds tables of another program (" + listed(others) +
                             "); added the host's tables " + listed(added) + " to it\n";
    std::fputs(note.c_str(), log);
    std::fflush(log);
}

}  // namespace garden::web
