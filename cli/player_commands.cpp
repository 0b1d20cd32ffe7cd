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
};

void printColumn(const char* column, const Value& v) {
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
    const bool terminal = isatty(STDIN_FILENO) != 0;
    auto readLine = [&](const char* prompt) {
        termios saved{};
        if (terminal) {
            std::cerr << prompt << std::flush;
            tcgetattr(STDIN_FILENO, &saved);
            termios quiet = saved;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
        }
        std::string line;
        const bool got = static_cast<bool>(std::getline(std::cin, line));
        if (terminal) {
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
    if (password.size() < 8) {
        throw CommandError{"a password has at least 8 characters; nothing was changed"};
    }
    return password;
}

}  // namespace

void addPlayerCommands(CLI::App& app) {
    auto* player = app.add_subcommand("player", "Add, show or change a player's row");
    player->require_subcommand(1);
    auto o = std::make_shared<PlayerOptions>();

    auto* add = player->add_subcommand("add", "Add a player's row");
    add->add_option("NAME", o->name, "The player's name")->required();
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
        const auto name = accounts::normalizedName(o->name);
        if (!name) {
            throw CommandError{"the name is not UTF-8 text: type it again. Nothing was added."};
        }
        if (auto problem = accounts::nameProblem(*name)) {
            throw CommandError{*problem + " Nothing was added."};
        }
        o->name = *name;
        const auto key = accounts::lookAlikeKey(o->name);
        if (!key) {
            throw CommandError{"the name is not UTF-8 text: type it again. Nothing was added."};
        }
        auto admin = store::openPlayerAdmin(o->db, /*create=*/false);
        // A name that looks like an existing player's is refused, as at sign-up. A database reached
        // through ODBC keeps no name keys (nor accounts): there the name only has to be new.
        std::unique_ptr<store::AccountBook> accounts = openAccountsIfKept(o->db);
        if (accounts) {
            accounts->createTables();
            accounts::keyEveryName(*accounts);
            if (auto existing = accounts->playerWithNameKey(*key)) {
                if (*existing != o->name) {
                    throw CommandError{accounts::lookAlikeMessage(o->name, *existing) +
                                       " Nothing was added."};
                }
            }
        }
        admin->addPlayer({o->name, o->silver, o->member == "yes", o->level});
        if (accounts) {
            accounts->putNameKeys({{o->name, *key}});
        }
        std::cout << "Added player " << o->name << "\n";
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
        accounts::initPasswordHashing();
        std::unique_ptr<store::AccountBook> accounts = store::openAccountStore(o->db, /*create=*/false);
        accounts->createTables();
        const std::string hash = accounts::hashPassword(readNewPassword());
        if (!accounts->setPasswordHash(o->name, hash)) {
            throw CommandError{"no player named '" + o->name + "' in " + store::withoutPassword(o->db) +
                               " (add one with: garden player add NAME --db " +
                               store::withoutPassword(o->db) + ")"};
        }
        std::cout << "Password set for " << o->name << "\n";
    });

    auto* set = player->add_subcommand("set", "Set a player's garden text or item list as given");
    set->add_option("NAME", o->name, "The player's name")->required();
    auto* hua = set->add_option("--hua", o->garden, "The garden text to store");
    auto* w7 = set->add_option("--w7", o->items, "The item list to store");
    set->add_flag("--hua-null", o->gardenNull, "Store a null garden text")->excludes(hua);
    set->add_flag("--w7-null", o->itemsNull, "Store a null item list")->excludes(w7);
    addDatabaseOption(set, *o);
    set->callback([o] {
        o->name = accounts::normalizedName(o->name).value_or(o->name);
        auto admin = store::openPlayerAdmin(o->db, /*create=*/false);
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
