// garden backup and garden restore: a consistent copy of a live database, and putting one back.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "store/connection_string_shown.h"
#include "store/engine_registry.h"

// Passed to posix_spawnp so that the child runs with this process's environment.
extern char** environ;

namespace garden::cli {

namespace {

// One line that rewrites itself on a terminal; elsewhere (a log, a pipe) a line at every tenth.
class ProgressLine {
  public:
    // Whether stderr is a terminal is decided once, when the object is built.
    explicit ProgressLine(std::string verb)
        : verb_(std::move(verb)), terminal_(::isatty(STDERR_FILENO) == 1) {}

    void operator()(const store::CopyProgress& p) {
        // Integer division rounds down: 37 of 400 pages gives 9 %. A total of 0 counts as 100 %.
        const int percent = p.total > 0 ? static_cast<int>(p.done * 100 / p.total) : 100;
        // lastTenth_ starts at -1, so the first call always prints. Off a terminal, 9 % and then
        // 10 % are tenths 0 and 1, so a line is printed only when that tenth changes. On a
        // terminal every call prints, and the leading \r makes each print overwrite the last.
        if (!terminal_ && percent / 10 == lastTenth_) {
            return;
        }
        lastTenth_ = percent / 10;
        std::fprintf(stderr, "%s%s: %3d %% (%lld of %lld pages)%s", terminal_ ? "\r" : "", verb_.c_str(),
                     percent, static_cast<long long>(p.done), static_cast<long long>(p.total),
                     terminal_ ? "" : "\n");
        std::fflush(stderr);
    }
    // Off a terminal each line already ends with its own newline, so finish adds one only on a
    // terminal.
    void finish() const {
        if (terminal_) {
            std::fputc('\n', stderr);
        }
    }

  private:
    std::string verb_;
    bool terminal_;
    int lastTenth_ = -1;
};

// The steady clock is used so that a wall-clock change during the copy cannot skew the reported
// seconds.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs a program with its arguments (no shell) and waits for it; its exit code.
int runProgram(const std::vector<std::string>& args) {
    // The pointers come from args' strings, so args must outlive the spawn. The array ends with
    // the null pointer that posix_spawnp needs, and posix_spawnp looks argv[0] up on PATH.
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        throw CommandError{"cannot start " + args[0] + " (install it: apt-get install postgresql-client)"};
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child that did not exit normally, such as one killed by a signal, counts as exit code 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

void backUp(const std::string& connection, const std::string& target, bool runPgDump) {
    const auto resolved = store::builtInEngines().resolve(connection);
    // An engine with no backup function of its own gets either instructions or, with --pg-dump, a
    // pg_dump run. The instructions show the connection string with its password removed, while
    // pg_dump receives the string as given.
    if (!resolved.engine->open.backup.backup) {
        const std::string shown = store::withoutPassword(connection);
        if (!runPgDump) {
            throw CommandError{resolved.engine->name + " backs itself up with its own tool, which takes a " +
                               "consistent snapshot of a live database:\n  pg_dump --format=custom --file=" +
                               target + " '" + shown + "'\nand restores with:\n  pg_restore --clean " +
                               "--if-exists --dbname='" + shown + "' " + target +
                               "\n(garden backup --pg-dump runs the first for you; a password comes from "
                               "~/.pgpass or PGPASSWORD, never from this command line)"};
        }
        std::cerr << "Running pg_dump into " << target << "\n";
        if (runProgram({"pg_dump", "--format=custom", "--file=" + target, connection}) != 0) {
            throw CommandError{"pg_dump failed (its message is above)"};
        }
        std::cout << "Backed up " << shown << " into " << target << " with pg_dump\n";
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    ProgressLine progress("Backing up");
    // std::ref hands the engine a reference to this ProgressLine, so its lastTenth_ is kept across
    // the callbacks instead of living in a copy.
    const auto result = resolved.engine->open.backup.backup(resolved.location, target, std::ref(progress));
    progress.finish();
    std::printf(
        "Backed up %s into %s: %lld players, %lld pages, %lld bytes, %.2f s; the copy passed quick_check\n",
        store::withoutPassword(connection).c_str(), target.c_str(), static_cast<long long>(result.players),
        static_cast<long long>(result.pages), static_cast<long long>(result.bytes), secondsSince(start));
}

void restore(const std::string& source, const std::string& connection, bool overwrite) {
    const auto resolved = store::builtInEngines().resolve(connection);
    if (!resolved.engine->open.backup.restore) {
        throw CommandError{resolved.engine->name +
                           " restores with its own tool: pg_restore --clean --if-exists " + "--dbname='" +
                           store::withoutPassword(connection) + "' " + source};
    }
    // An existing file at the resolved location is replaced only with --overwrite, so nothing is
    // overwritten by accident.
    if (!overwrite && std::filesystem::exists(resolved.location)) {
        throw CommandError{"The database '" + resolved.location +
                           "' exists: restoring replaces every player, account and session in it. Stop the "
                           "host, then add --overwrite to replace it"};
    }
    const auto start = std::chrono::steady_clock::now();
    ProgressLine progress("Restoring");
    const auto result = resolved.engine->open.backup.restore(source, resolved.location, std::ref(progress));
    progress.finish();
    std::printf("Restored %s from %s: %lld players, %lld pages, %.2f s\n", resolved.location.c_str(),
                source.c_str(), static_cast<long long>(result.players), static_cast<long long>(result.pages),
                secondsSince(start));
}

}  // namespace

void addBackupCommands(CLI::App& app) {
    struct Options {
        std::string db = kDefaultDatabase;
        std::string file;
        bool overwrite = false;
        bool pgDump = false;
    };
    // Both subcommands write into this one Options object. It sits in a shared_ptr that the
    // callbacks capture, so it is still alive when CLI11 fills it during parsing and when a
    // callback then reads it.
    auto o = std::make_shared<Options>();

    auto* backup = app.add_subcommand(
        "backup", "Copy a live database into a new file, consistent as of one moment, while the host serves");
    backup->add_option("--db", o->db, "Connection string of the database to back up (sqlite:PATH or a path)")
        ->capture_default_str();
    backup->add_option("--to", o->file, "The backup file to make (it must not exist)")->required();
    backup->add_flag("--pg-dump", o->pgDump, "On PostgreSQL, run pg_dump into --to rather than say how");
    backup->callback([o] { backUp(o->db, o->file, o->pgDump); });

    auto* restore = app.add_subcommand(
        "restore",
        "Replace a database with a backup (the host must be stopped; the backup is checked first)");
    // CLI::ExistingFile rejects a missing backup file during parsing, before restore is reached.
    restore->add_option("--from", o->file, "The backup file")->required()->check(CLI::ExistingFile);
    restore->add_option("--db", o->db, "Connection string of the database to replace (sqlite:PATH or a path)")
        ->capture_default_str();
    restore->add_flag("--overwrite", o->overwrite, "Replace an existing database");
    // Qualified because the local pointer named restore hides the function of that name.
    restore->callback([o] { garden::cli::restore(o->file, o->db, o->overwrite); });
}

}  // namespace garden::cli
