#include <iostream>

#include "cli/commands.h"
#include "store/engines.h"

namespace garden::cli {

void addInitCommand(CLI::App& app) {
    auto* init = app.add_subcommand(
        "init", "Create the player table and the host's tables (accounts, sessions) where they are missing");
    auto db = std::make_shared<std::string>(kDefaultDatabase);
    init->add_option("--db", *db, "Connection string: sqlite:PATH, a plain path or postgresql://...")
        ->capture_default_str();
    init->callback([db] {
        auto admin = store::openPlayerAdmin(*db, /*create=*/true);
        admin->createTables();
        store::openAccountStore(*db, /*create=*/false)->createTables();
        std::cout << "The player table is ready in " << store::withoutPassword(*db) << "\n";
    });
}

}  // namespace garden::cli
