#include <iostream>

#include "cli/commands.h"
#include "store/engines.h"

namespace garden::cli {

void addInitCommand(CLI::App& app) {
    auto* init = app.add_subcommand("init", "Create the player table if it is missing");
    auto db = std::make_shared<std::string>(kDefaultDatabase);
    init->add_option("--db", *db, "Connection string: sqlite:PATH or a plain path")->capture_default_str();
    init->callback([db] {
        auto admin = store::openPlayerAdmin(*db, /*create=*/true);
        admin->createTables();
        if (auto added = admin->addMissingNameIndex()) {
            std::cout << *added << "\n";
        }
        std::cout << "The player table is ready in " << *db << "\n";
    });
}

}  // namespace garden::cli
