/*
 * Implements garden copy. It opens the source's player and account stores, creates the target's
 * tables, and walks the source rows in name order, kPage at a time. Without --overwrite, a first
 * pass checks every source name against the target and throws before writing anything if any name
 * is taken. A second pass writes players and then accounts page by page, with progress on stderr.
 * An ODBC source has no account store, so its account reads give empty pages and no accounts are
 * copied.
 */
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "store/connection_string_shown.h"
#include "store/engine_registry.h"
#include "store/engines.h"

namespace garden::cli {

namespace {

// Rows per read; a page shorter than this is also taken as the last one.
constexpr std::size_t kPage = 500;

struct CopyOptions {
    std::string from;
    std::string to;
    bool overwrite = false;
};

// Names of the source that the target has already: their number and the first few.
struct Taken {
    // count counts every name noted, while first keeps only the first five.
    std::int64_t count = 0;
    std::vector<std::string> first;
    void note(const std::string& name) {
        if (++count <= 5) {
            first.push_back(name);
        }
    }
};

// Seven taken names give "'a', 'b', 'c', 'd', 'e', ...": the ellipsis appears only when count is
// larger than the number of names listed.
std::string listed(const Taken& taken) {
    std::string text;
    for (const std::string& name : taken.first) {
        text += (text.empty() ? "'" : ", '") + name + "'";
    }
    return text + (taken.count > static_cast<std::int64_t>(taken.first.size()) ? ", ..." : "");
}

// Pages through the rows of a source, a page at a time, in the order of their names.
template <class Row, class Read, class Each>
void forEachPage(Read read, Each each) {
    // Empty on the first read, which starts from the first name. After that it holds the last name
    // of the previous page, so read must return rows ordered by name for the pages to follow on.
    std::optional<std::string> after;
    for (;;) {
        const std::vector<Row> page = read(after);
        if (page.empty()) {
            return;
        }
        each(page);
        after = page.back().name;
        // A short page ends the walk without another read. With 1000 rows the reads give 500, 500
        // and then an empty page.
        if (page.size() < kPage) {
            return;
        }
    }
}

void progress(const char* what, std::int64_t done, std::int64_t total) {
    std::cerr << "garden copy: " << what << " " << done << " of " << total << "\n";
}

}  // namespace

void addCopyCommand(CLI::App& app) {
    auto* copy = app.add_subcommand("copy",
                                    "Copy every player row and account (not the sessions) from one database "
                                    "to another, of either engine");
    auto o = std::make_shared<CopyOptions>();
    copy->add_option("--from", o->from, "Connection string of the database to copy from")->required();
    copy->add_option("--to", o->to,
                     "Connection string of the database to copy to (its tables are created when missing)")
        ->required();
    copy->add_flag("--overwrite", o->overwrite,
                   "Replace the rows of players and accounts that exist in --to");
    copy->callback([o] {
        const std::string from = store::withoutPassword(o->from);
        const std::string to = store::withoutPassword(o->to);
        // Only identical connection strings are caught; the exit code 2 marks a usage error.
        if (o->from == o->to) {
            throw CommandError{"--from and --to name the same database (" + from + "): give two databases",
                               2};
        }
        auto sourcePlayers = store::openPlayerAdmin(o->from, /*create=*/false);
        // A database reached through ODBC (a site's player table, say) holds players only: it is
        // read, and has no accounts to copy.
        const bool playersOnly = store::builtInEngines().resolve(o->from).engine->name == "ODBC";
        std::unique_ptr<store::AccountCopy> sourceAccounts =
            playersOnly ? nullptr : store::openAccountStore(o->from, /*create=*/false);
        auto targetPlayers = store::openPlayerAdmin(o->to, /*create=*/true);
        // The target's tables are created before the name check, so readPlayer and passwordHash
        // have tables to query.
        targetPlayers->createTables();
        // The target's accounts: the book to create its tables and look a name up, the copy to write.
        const std::unique_ptr<store::AccountStore> target = store::openAccountStore(o->to, /*create=*/true);
        // One store seen through two interfaces: the book creates tables and looks names up, the
        // copy writes rows.
        store::AccountBook& targetBook = *target;
        store::AccountCopy& targetAccounts = *target;
        targetBook.createTables();
        // Read once before copying; used only in the progress lines and the refusal message.
        const std::int64_t players = sourcePlayers->playerCount();
        const std::int64_t accounts = sourceAccounts ? sourceAccounts->accountCount() : 0;
        auto readPlayers = [&](const std::optional<std::string>& after) {
            return sourcePlayers->players(after, kPage);
        };
        auto readAccounts = [&](const std::optional<std::string>& after) {
            return sourceAccounts ? sourceAccounts->accounts(after, kPage) : std::vector<store::AccountRow>{};
        };

        // The check pass reads the whole source once, and the copy pass below reads it again from
        // the start.
        if (!o->overwrite) {
            // Nothing is written while a row of the target would have to be replaced.
            Taken takenPlayers;
            Taken takenAccounts;
            forEachPage<store::PlayerRow>(readPlayers, [&](const auto& page) {
                for (const auto& row : page) {
                    if (targetPlayers->readPlayer(row.name)) {
                        takenPlayers.note(row.name);
                    }
                }
            });
            forEachPage<store::AccountRow>(readAccounts, [&](const auto& page) {
                for (const auto& row : page) {
                    if (targetBook.passwordHash(row.name)) {
                        takenAccounts.note(row.name);
                    }
                }
            });
            if (takenPlayers.count > 0 || takenAccounts.count > 0) {
                std::string message = "nothing was copied: ";
                if (takenPlayers.count > 0) {
                    message += std::to_string(takenPlayers.count) + " of the " + std::to_string(players) +
                               " players exist in " + to + " already (" + listed(takenPlayers) + ")";
                }
                if (takenAccounts.count > 0) {
                    message += std::string(takenPlayers.count > 0 ? "; " : "") +
                               std::to_string(takenAccounts.count) + " of the " + std::to_string(accounts) +
                               " accounts exist there already (" + listed(takenAccounts) + ")";
                }
                throw CommandError{message + ". Give --overwrite to replace them with the rows of " + from +
                                   ", or copy into another database"};
            }
        }

        std::int64_t copiedPlayers = 0;
        std::int64_t donePlayers = 0;
        forEachPage<store::PlayerRow>(readPlayers, [&](const auto& page) {
            // copiedPlayers adds what putPlayers reports, while donePlayers counts the rows read;
            // only donePlayers drives the progress line.
            copiedPlayers += static_cast<std::int64_t>(targetPlayers->putPlayers(page, o->overwrite));
            donePlayers += static_cast<std::int64_t>(page.size());
            progress("players", donePlayers, players);
        });
        std::int64_t copiedAccounts = 0;
        std::int64_t doneAccounts = 0;
        forEachPage<store::AccountRow>(readAccounts, [&](const auto& page) {
            copiedAccounts += static_cast<std::int64_t>(targetAccounts.putAccounts(page, o->overwrite));
            doneAccounts += static_cast<std::int64_t>(page.size());
            progress("accounts", doneAccounts, accounts);
        });
        std::cout << "Copied " << copiedPlayers << " players and " << copiedAccounts << " accounts from "
                  << from << " to " << to << "\n";
    });
}

}  // namespace garden::cli
