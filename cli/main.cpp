// garden: the operator's command line for the flower-garden component.

#include <exception>
#include <iostream>

#include "cli/commands.h"
#include "myhua/frame/failure.h"

namespace {

int run(int argc, char** argv) {
    CLI::App app{"garden: the flower garden of the game, run from the command line"};
    app.require_subcommand(1);
    garden::cli::addInitCommand(app);
    garden::cli::addPlayerCommands(app);
    garden::cli::addPageCommands(app);
    garden::cli::addServeCommand(app);
    garden::cli::addCopyCommand(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help asked for exits 0; every argument that cannot be used is a usage error, exit 2.
        return app.exit(e) == 0 ? 0 : 2;
    } catch (const garden::cli::CommandError& e) {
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
    return 70;  // EX_SOFTWARE
}
