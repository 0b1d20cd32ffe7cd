/*
 * Implements garden init. It opens the database, creating it if needed, creates the player table,
 * and adds the name index when it is missing, printing the message that gives back. Next it opens
 * the account store, creates its tables, and keys every player name for the look-alike check,
 * rewriting a running count on one line. A store that fails with kActionNotSupported is reported
 * as having no accounts; any other Failure is rethrown.
 */
#include <iostream>

#include "accounts/look_alike_names.h"
#include "cli/commands.h"
#include "myhua/frame/failure.h"
#include "store/connection_string_shown.h"
#include "store/engines.h"

namespace garden::cli {

void addInitCommand(CLI::App& app) {
    auto* init = app.add_subcommand("init",
                                    "Create the player table and the host's tables (accounts, sessions, "
                                    "login attempts) where they are missing");
    // Held in a shared_ptr so that the string CLI11 fills during parsing is still alive when the
    // callback runs.
    auto db = std::make_shared<std::string>(kDefaultDatabase);
    init->add_option("--db", *db,
                     "Connection string: sqlite:PATH, a plain path, postgresql://... or an ODBC string "
                     "(Driver=...;...)")
        ->capture_default_str();
    init->callback([db] {
        auto admin = store::openPlayerAdmin(*db, /*create=*/true);
        admin->createTables();
        if (auto added = admin->addMissingNameIndex()) {
            std::cout << *added << "\n";
        }
        std::cout << "The player table is ready in " << store::withoutPassword(*db) << "\n";
        try {
            // Opened with create false on the database the player admin has just opened with
            // create true.
            const auto book = store::openAccountStore(*db, /*create=*/false);
            book->createTables();
            // Every player's name keyed for the look-alike check of new names.
            const std::size_t keyed = accounts::keyEveryName(*book, [](std::size_t done) {
                std::cout << "Keying the players' names for the look-alike check: " << done << "\r"
                          << std::flush;
            });
            // The count is printed after a newline that ends the \r-rewritten progress line.
            if (keyed > 0) {
                std::cout << "\nKeyed " << keyed << " player names for the look-alike check\n";
            }
        } catch (const Failure& failure) {
            if (failure.code != error::kActionNotSupported) {
                throw;
            }
            // A database reached through ODBC holds the component's table only.
            std::cout << "No accounts or sessions here: " << failure.description << "\n";
        }
    });
}

}  // namespace garden::cli
