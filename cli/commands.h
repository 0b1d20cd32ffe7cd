#pragma once

#include <CLI/CLI.hpp>

namespace garden::cli {

// Each adds its subcommands to the application; they run from their callbacks and report
// a failure by throwing CommandError.
void addInitCommand(CLI::App& app);
void addPlayerCommands(CLI::App& app);
void addPageCommands(CLI::App& app);
void addServeCommand(CLI::App& app);
void addCopyCommand(CLI::App& app);
void addBackupCommands(CLI::App& app);

// An error a person sees: what was wrong and what to do, and the exit code.
struct CommandError {
    std::string message;
    int exitCode = 1;
};

inline constexpr const char* kDefaultDatabase = "garden.db";

}  // namespace garden::cli
