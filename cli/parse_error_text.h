#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace garden::cli {

// What a person reads when the command line cannot be used: which subcommand or option was not
// understood, with the nearest right one when a name is close, and where the help is. Starts with
// "garden: ". `arguments` are the command line without the program's name.
std::string parseErrorText(CLI::App& app, const std::vector<std::string>& arguments,
                           const CLI::ParseError& error);

}  // namespace garden::cli
