#pragma once

#include <cstdio>
#include <string>

namespace garden::web {

// Makes the host's tables (the player table 用户, garden_accounts, garden_sessions) where they are
// missing. When the database held tables of another program, the host says on `log` which of its
// own it added, rather than adding them unseen.
void makeHostTables(const std::string& connectionString, std::FILE* log);

}  // namespace garden::web
