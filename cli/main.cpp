// garden: the operator's command line for the flower-garden component.

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/parse_error_text.h"
#include "myhua/frame/failure.h"

namespace {

// Subcommand callbacks run inside app.parse, so the CommandError and Failure they throw are caught
// by the handlers below.
int run(int argc, char** argv) {
    CLI::App app{"garden: the flower garden of the game, run from the command line"};
    // Exactly one subcommand must be given; anything else is a parse error.
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("garden ") + GARDEN_VERSION);
    garden::cli::addInitCommand(app);
    garden::cli::addPlayerCommands(app);
    garden::cli::addPageCommands(app);
    garden::cli::addServeCommand(app);
    garden::cli::addCopyCommand(app);
    garden::cli::addBackupCommands(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ConfigError& e) {
        // CLI11 says "INI was not able to parse NAME" for a key that is no option.
        std::string what = e.what();
        const std::string prefix = "INI was not able to parse ";
        if (what.rfind(prefix, 0) == 0) {
            std::string key = what.substr(prefix.size());
            // erase(0, 6) removes "serve." so the key reads as the file wrote it.
            if (key.rfind("serve.", 0) == 0) {
                key.erase(0, 6);
            }
            // A key "web.++" is reported as a section [web].
            if (key.size() > 3 && key.ends_with(".++")) {
                what = "the configuration file has a section [" + key.substr(0, key.size() - 3) +
                       "]: write the options of garden serve without a section (or under [serve])";
            } else {
                what = "the configuration file sets '" + key +
                       "', which is no option of garden serve (garden serve --help lists them; write "
                       "each without its leading dashes)";
            }
        }
        std::cerr << "garden: " << what << "\n";
        // A bad configuration file gets the same exit code as a usage error.
        return 2;
    } catch (const CLI::ParseError& e) {
        // Help or the version asked for exits 0; every argument that cannot be used is a usage
        // error, exit 2.
        if (e.get_exit_code() == 0) {
            // app.exit prints the help or the version and returns its exit code.
            return app.exit(e);
        }
        std::cerr << garden::cli::parseErrorText(app, std::vector<std::string>(argv + 1, argv + argc), e)
                  << "\n";
        return 2;
    } catch (const garden::cli::CommandError& e) {
        // An empty message ends with its exit code and prints nothing.
        if (!e.message.empty()) {
            std::cerr << "garden: " << e.message << "\n";
        }
        return e.exitCode;
    } catch (const garden::Failure& f) {
        std::cerr << "garden: " << f.description << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "garden: internal error: " << e.what() << " (please report it)\n";
    } catch (...) {
        std::cerr << "garden: internal error of an unknown kind (please report it)\n";
    }
    // Reached only by an exception that run does not handle.
    return 70;  // EX_SOFTWARE
}
