/*
 * Registers the player subcommands that add, list, show, set, rename and remove players, end their
 * sessions and set their passwords. Each does its work in a CLI11 callback against the database
 * named by --db. All of them share one PlayerOptions instance; require_subcommand(1) lets exactly
 * one of them run. A name that picks an existing player is normalized before lookup. A name that
 * creates or renames a player must pass the sign-up rules and a look-alike check against stored
 * name keys, a check that is skipped when the engine keeps no account tables.
 */
#include <termios.h>
#include <unistd.h>

#include <iostream>

#include "accounts/look_alike_names.h"
#include "accounts/passwords.h"
#include "accounts/player_names.h"
#include "cli/commands.h"
#include "cli/number_options.h"
#include "myhua/frame/failure.h"
#include "store/connection_string_shown.h"
#include "store/engines.h"

namespace garden::cli {

namespace {

// Holds one field per option across all player subcommands. A subcommand that does not declare an
// option, or was not given it, sees the default here.
struct PlayerOptions {
    std::string db = kDefaultDatabase;
    std::string name;
    std::int64_t silver = 0;
    std::string member = "no";
    std::int64_t level = 0;
    std::optional<std::string> garden;
    std::optional<std::string> items;
    bool gardenNull = false;
    bool itemsNull = false;
    std::string newName;
    std::string like;
    std::optional<std::string> after;
    std::int64_t limit = 100;
    bool yes = false;
};

void printColumn(const char* column, const Value& v) {
    // A null column prints "(null)" without a colon, so it reads differently from any text value.
    if (v.isNull()) {
        std::cout << column << " (null)\n";
    } else {
        std::cout << column << ": " << v.toText() << "\n";
    }
}

// The host's tables of the database, or nothing for an engine that keeps none (ODBC).
std::unique_ptr<store::AccountBook> openAccountsIfKept(const std::string& db) {
    try {
        return store::openAccountStore(db, /*create=*/false);
    } catch (const Failure& failure) {
        // Only kActionNotSupported means the engine keeps no account tables. Every other failure
        // is rethrown to the command.
        if (failure.code != error::kActionNotSupported) {
            throw;
        }
        return nullptr;
    }
}

void addDatabaseOption(CLI::App* command, PlayerOptions& o) {
    command->add_option("--db", o.db, "Connection string: sqlite:PATH, a plain path or postgresql://...")
        ->capture_default_str();
}

// Reads a password from standard input: asked twice, without echo, at a terminal; one line otherwise.
std::string readNewPassword() {
    // Without a terminal the password is read once and no prompt is shown, so it can be piped in.
    const bool terminal = isatty(STDIN_FILENO) != 0;
    auto readLine = [&](const char* prompt) {
        termios saved{};
        if (terminal) {
            std::cerr << prompt << std::flush;
            tcgetattr(STDIN_FILENO, &saved);
            termios quiet = saved;
            // Clears only the echo bit; line editing still works.
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
        }
        std::string line;
        const bool got = static_cast<bool>(std::getline(std::cin, line));
        if (terminal) {
            // Echo is restored before a missing line is reported, so the terminal is not left
            // silent.
            tcsetattr(STDIN_FILENO, TCSANOW, &saved);
            std::cerr << "\n";
        }
        if (!got) {
            throw CommandError{"no password given on standard input"};
        }
        return line;
    };
    std::string password = readLine("New password: ");
    if (terminal && readLine("The same again: ") != password) {
        throw CommandError{"the two passwords differ; nothing was changed"};
    }
    // The length is counted in bytes of the line as read. The check comes after the comparison, so
    // a mismatch is reported first.
    if (password.size() < 8) {
        throw CommandError{"a password has at least 8 characters; nothing was changed"};
    }
    return password;
}

std::string noSuchPlayer(const PlayerOptions& o) {
    return "no player named '" + o.name + "' in " + store::withoutPassword(o.db) +
           " (garden player list --db " + store::withoutPassword(o.db) + " lists them)";
}

// A name as sign-up takes it, or the reason it is refused.
std::string nameAsSignUpTakesIt(const std::string& typed, const char* nothingDone) {
    // nothingDone is appended to each refusal, so the message says what was left undone.
    const auto name = accounts::normalizedName(typed);
    if (!name) {
        throw CommandError{std::string("the name is not UTF-8 text: type it again. ") + nothingDone};
    }
    if (auto problem = accounts::nameProblem(*name)) {
        throw CommandError{*problem + " " + nothingDone};
    }
    return *name;
}

// The player admin with the accounts and sessions tables in place, for the commands that change them.
std::unique_ptr<store::PlayerAdmin> adminWithAccounts(const std::string& db) {
    auto admin = store::openPlayerAdmin(db, /*create=*/false);
    // Only the side effect is needed: the accounts and sessions tables exist before remove, rename
    // or logout touch them. The account store object is then dropped.
    store::openAccountStore(db, /*create=*/false)->createTables();
    return admin;
}

void addListCommand(CLI::App* player, const std::shared_ptr<PlayerOptions>& o) {
    auto* list = player->add_subcommand(
        "list",
        "List the players, one per line: name, silver, member (yes or no), in the order of their names");
    list->add_option("--like", o->like, "Only the players whose name holds this text");
    list->add_option("--limit", o->limit, "At most this many players")
        ->check(wholeNumberFrom(1, 1000000))
        ->capture_default_str();
    list->add_option("--after", o->after, "Start after this name (the next page: the last name shown)");
    addDatabaseOption(list, *o);
    list->callback([o] {
        auto admin = store::openPlayerAdmin(o->db, /*create=*/false);
        // --like is normalized like a name when it can be, and otherwise passed as typed.
        const auto rows = admin->playersLike(accounts::normalizedName(o->like).value_or(o->like), o->after,
                                             static_cast<std::size_t>(o->limit));
        for (const store::PlayerRow& row : rows) {
            const auto member = row.member.toYesNo();
            std::cout << row.name << "\t" << (row.silver.isNull() ? "(null)" : row.silver.toText()) << "\t"
                      << (member ? (*member ? "yes" : "no") : "(null)") << "\n";
        }
        // A full page hints that more may follow, with the last name shown as --after. When
        // exactly limit players remained, that next page is empty.
        if (rows.size() == static_cast<std::size_t>(o->limit)) {
            std::cerr << "There may be more: garden player list --after " << rows.back().name << " --db "
                      << store::withoutPassword(o->db) << " shows the next page\n";
        }
    });
}

void addRemoveRenameLogoutCommands(CLI::App* player, const std::shared_ptr<PlayerOptions>& o) {
    auto* remove = player->add_subcommand("remove", "Remove a player: the row, the account and the sessions");
    remove->add_option("NAME", o->name, "The player's name")->required();
    remove->add_flag("--yes", o->yes, "Do it: the row cannot be brought back (but from a backup)");
    addDatabaseOption(remove, *o);
    remove->callback([o] {
        // The name is normalized before the --yes check, so the refusal names the player as the
        // lookup would.
        o->name = accounts::normalizedName(o->name).value_or(o->name);
        if (!o->yes) {
            throw CommandError{"garden player remove deletes the row, the account and the sessions of '" +
                               o->name + "' for good: add --yes to do it. Nothing was removed."};
        }
        if (!adminWithAccounts(o->db)->removePlayer(o->name)) {
            throw CommandError{noSuchPlayer(*o)};
        }
        std::cout << "Removed player " << o->name << " with the account and the sessions\n";
    });

    auto* rename = player->add_subcommand(
        "rename", "Give a player another name: the row, the account and the sessions follow");
    rename->add_option("OLD", o->name, "The player's name")->required();
    rename->add_option("NEW", o->newName, "The new name (the rules of sign-up)")->required();
    addDatabaseOption(rename, *o);
    rename->callback([o] {
        o->name = accounts::normalizedName(o->name).value_or(o->name);
        o->newName = nameAsSignUpTakesIt(o->newName, "Nothing was renamed.");
        const auto key = accounts::lookAlikeKey(o->newName);
        if (!key) {
            throw CommandError{"the new name is not UTF-8 text: type it again. Nothing was renamed."};
        }
        auto admin = adminWithAccounts(o->db);
        // Its result is ignored; the call only makes a missing table fail before anything changes.
        admin->readPlayer(o->name);  // a database without the player table says how to make it
        // A new name that looks like another player's is refused, as at sign-up.
        std::unique_ptr<store::AccountBook> accounts = openAccountsIfKept(o->db);
        if (accounts) {
            accounts::keyEveryName(*accounts);
            // The very name of a player is told as taken by the rename itself.
            if (auto existing = accounts->playerWithNameKey(*key);
                existing && *existing != o->name && *existing != o->newName) {
                throw CommandError{accounts::lookAlikeMessage(o->newName, *existing) +
                                   " Nothing was renamed."};
            }
        }
        // renamePlayer still refuses an exact name already in use and an unknown old name, which
        // also covers databases without name keys.
        switch (admin->renamePlayer(o->name, o->newName)) {
            case store::RenameOutcome::NoSuchPlayer:
                throw CommandError{noSuchPlayer(*o)};
            case store::RenameOutcome::NameTaken:
                throw CommandError{"the name '" + o->newName +
                                   "' is taken by another player: choose another. " + "Nothing was renamed."};
            case store::RenameOutcome::Renamed:
                break;
        }
        // The new key is stored only after a successful rename, so a refused rename leaves the
        // name keys as they were.
        if (accounts) {
            accounts->putNameKeys({{o->newName, *key}});
        }
        std::cout << "Renamed player " << o->name << " to " << o->newName << "\n";
    });

    auto* logout = player->add_subcommand("logout", "End every session of a player (logged out everywhere)");
    logout->add_option("NAME", o->name, "The player's name")->required();
    addDatabaseOption(logout, *o);
    logout->callback([o] {
        o->name = accounts::normalizedName(o->name).value_or(o->name);
        auto admin = adminWithAccounts(o->db);
        if (!admin->readPlayer(o->name)) {
            throw CommandError{noSuchPlayer(*o)};
        }
        const std::int64_t ended = admin->endSessions(o->name);
        // Singular only for exactly one: 1 gives "1 session", 0 or 3 give "sessions".
        std::cout << "Ended " << ended << (ended == 1 ? " session" : " sessions") << " of " << o->name
                  << "\n";
    });
}

}  // namespace

void addPlayerCommands(CLI::App& app) {
    auto* player = app.add_subcommand(
        "player", "Add, list, show, change, rename or remove players, or end their sessions");
    player->require_subcommand(1);
    auto o = std::make_shared<PlayerOptions>();

    auto* add = player->add_subcommand("add",
                                       "Add a player's row. The player has no password and cannot log in "
                                       "until garden player passwd NAME sets one");
    add->add_option("NAME", o->name, "The player's name")->required();
    // Checked on the text, so a value beyond the 64-bit range is refused with the range instead of
    // being cut.
    add->add_option("--silver", o->silver, "Silver to start with")
        ->check(wholeNumberFrom(kLeast64, kMost64))
        ->capture_default_str();
    add->add_option("--member", o->member, "Whether the player is a member")
        ->check(CLI::IsMember({"yes", "no"}))
        ->capture_default_str();
    add->add_option("--level", o->level, "Member level")
        ->check(wholeNumberFrom(kLeast64, kMost64))
        ->capture_default_str();
    addDatabaseOption(add, *o);
    add->callback([o] {
        // The rules of sign-up: the name in normalization form C, nothing invisible in it.
        o->name = nameAsSignUpTakesIt(o->name, "Nothing was added.");
        const auto key = accounts::lookAlikeKey(o->name);
        if (!key) {
            throw CommandError{"the name is not UTF-8 text: type it again. Nothing was added."};
        }
        auto admin = store::openPlayerAdmin(o->db, /*create=*/false);
        admin->readPlayer(o->name);  // a database without the player table says how to make it
        // A name that looks like an existing player's is refused, as at sign-up. A database reached
        // through ODBC keeps no name keys (nor accounts): there the name only has to be new.
        std::unique_ptr<store::AccountBook> accounts = openAccountsIfKept(o->db);
        if (accounts) {
            // The tables must exist before every name is keyed and before the look-alike lookup.
            accounts->createTables();
            accounts::keyEveryName(*accounts);
            if (auto existing = accounts->playerWithNameKey(*key)) {
                // A key match on the very same name is let through, so a duplicate is left to
                // addPlayer to handle.
                if (*existing != o->name) {
                    throw CommandError{accounts::lookAlikeMessage(o->name, *existing) +
                                       " Nothing was added."};
                }
            }
        }
        // member is stored as true only for "yes"; IsMember has already limited the text to "yes"
        // or "no".
        admin->addPlayer({o->name, o->silver, o->member == "yes", o->level});
        if (accounts) {
            // The key is stored only after addPlayer returns, so a failed add leaves no key
            // behind.
            accounts->putNameKeys({{o->name, *key}});
        }
        std::cout << "Added player " << o->name
                  << ". It has no password and cannot log in until one is set: garden player passwd "
                  << o->name << " --db " << store::withoutPassword(o->db) << "\n";
    });

    auto* show = player->add_subcommand("show", "Print a player's row, one column per line");
    show->add_option("NAME", o->name, "The player's name")->required();
    addDatabaseOption(show, *o);
    show->callback([o] {
        o->name = accounts::normalizedName(o->name).value_or(o->name);
        auto admin = store::openPlayerAdmin(o->db, /*create=*/false);
        auto row = admin->readPlayer(o->name);
        if (!row) {
            throw CommandError{"no player named '" + o->name + "' in " + store::withoutPassword(o->db) +
                               " (add one with: garden player add NAME --db " +
                               store::withoutPassword(o->db) + ")"};
        }
        // The row holds the name as a plain string, so it is wrapped as text; the other columns
        // are Values that may be null.
        printColumn("姓名", Value::text(row->name));
        printColumn("银两", row->silver);
        printColumn("会员", row->member);
        printColumn("会员等级", row->level);
        printColumn("hua", row->garden);
        printColumn("w7", row->items);
    });

    auto* passwd = player->add_subcommand(
        "passwd", "Set the password with which a player logs in to garden serve (read from standard input)");
    passwd->add_option("NAME", o->name, "The player's name")->required();
    addDatabaseOption(passwd, *o);
    passwd->callback([o] {
        o->name = accounts::normalizedName(o->name).value_or(o->name);
        // Hashing is set up and the tables made before the password is read, so a database problem
        // appears before the prompt.
        accounts::initPasswordHashing();
        std::unique_ptr<store::AccountBook> accounts = store::openAccountStore(o->db, /*create=*/false);
        accounts->createTables();
        const std::string hash = accounts::hashPassword(readNewPassword());
        // An unknown name is found only here, after the password has been typed.
        if (!accounts->setPasswordHash(o->name, hash)) {
            throw CommandError{"no player named '" + o->name + "' in " + store::withoutPassword(o->db) +
                               " (add one with: garden player add NAME --db " +
                               store::withoutPassword(o->db) + ")"};
        }
        std::cout << "Password set for " << o->name << "\n";
    });

    addListCommand(player, o);
    addRemoveRenameLogoutCommands(player, o);

    auto* set = player->add_subcommand("set", "Set a player's garden text or item list as given");
    set->add_option("NAME", o->name, "The player's name")->required();
    auto* hua = set->add_option("--hua", o->garden, "The garden text to store");
    auto* w7 = set->add_option("--w7", o->items, "The item list to store");
    // Each null flag excludes its text option. Giving neither leaves that column untouched.
    set->add_flag("--hua-null", o->gardenNull, "Store a null garden text")->excludes(hua);
    set->add_flag("--w7-null", o->itemsNull, "Store a null item list")->excludes(w7);
    addDatabaseOption(set, *o);
    set->callback([o] {
        o->name = accounts::normalizedName(o->name).value_or(o->name);
        auto admin = store::openPlayerAdmin(o->db, /*create=*/false);
        // found starts true, so set without column options changes nothing and succeeds. setItems
        // is skipped once setGarden has found no player.
        bool found = true;
        if (o->garden || o->gardenNull) {
            found = admin->setGarden(o->name, o->garden ? Value::text(*o->garden) : Value::null());
        }
        if (found && (o->items || o->itemsNull)) {
            found = admin->setItems(o->name, o->items ? Value::text(*o->items) : Value::null());
        }
        if (!found) {
            throw CommandError{"no player named '" + o->name + "' in " + store::withoutPassword(o->db)};
        }
    });
}

}  // namespace garden::cli
