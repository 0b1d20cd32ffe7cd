/*
 * Turns a CLI11 parse failure into one line for a person by replaying the arguments over the
 * command tree. It first finds the deepest subcommand named. It then reports, in this order, an
 * unknown subcommand word, a missing subcommand, an unknown option, or else the parser's own
 * message. Suggestions come from nearestName, so one appears only when a single name is within two
 * edits and nearer than the others.
 */
#include "cli/parse_error_text.h"

#include <algorithm>

#include "cli/near_names.h"

namespace garden::cli {

namespace {

std::vector<CLI::App*> subcommandsOf(CLI::App& app) {
    // The filter accepts every subcommand.
    return app.get_subcommands([](CLI::App*) { return true; });
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) {
        out += (out.empty() ? "" : ", ") + name;
    }
    return out;
}

std::string didYouMean(const std::string& typed, const std::vector<std::string>& known) {
    const auto near = nearestName(typed, known);
    return near ? "; did you mean " + *near + "?" : "";
}

// Every spelling of the command's options, with their dashes.
std::vector<std::string> optionNames(const CLI::App& command) {
    std::vector<std::string> names;
    for (const CLI::Option* option : command.get_options()) {
        for (const std::string& l : option->get_lnames()) {
            names.push_back("--" + l);
        }
        for (const std::string& s : option->get_snames()) {
            names.push_back("-" + s);
        }
    }
    return names;
}

}  // namespace

std::string parseErrorText(CLI::App& app, const std::vector<std::string>& arguments,
                           const CLI::ParseError& error) {
    // 1. Follow the subcommands named on the line; a word where a subcommand belongs that names
    //    none is the fault.
    CLI::App* command = &app;
    std::string path = "garden";
    std::size_t first = 0;  // the first argument of the deepest command named
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        const auto subcommands = subcommandsOf(*command);
        // Replay stops at a command without subcommands or at "--". Words starting with "-" are
        // stepped over, so the first plain word is taken as the subcommand.
        if (subcommands.empty() || word == "--") {
            break;
        }
        if (word.starts_with("-")) {
            continue;
        }
        std::vector<std::string> names;
        CLI::App* found = nullptr;
        for (CLI::App* s : subcommands) {
            names.push_back(s->get_name());
            if (s->check_name(word)) {
                found = s;
            }
        }
        if (found == nullptr) {
            std::string text = "garden: no subcommand '" + word + "'";
            if (command != &app) {
                text += " of " + path;
            }
            text += "; the subcommands are: " + joined(names) + didYouMean(word, names);
            text += " (" + path + " --help says what each does)";
            return text;
        }
        command = found;
        path += " " + found->get_name();
        // first marks where the deepest command's own arguments begin, so the option search below
        // ignores the words before it.
        first = i + 1;
    }
    // 2. A command that needs a subcommand and was given none.
    if (const auto subcommands = subcommandsOf(*command); !subcommands.empty()) {
        std::vector<std::string> names;
        names.reserve(subcommands.size());
        for (CLI::App* s : subcommands) {
            names.push_back(s->get_name());
        }
        // path always starts with "garden " (7 characters), so substr(7) drops it: "garden player"
        // becomes "player".
        const std::string subject =
            command == &app ? "a subcommand is needed" : path.substr(7) + " needs a subcommand";
        return "garden: " + subject + ", one of: " + joined(names) + " (" + path +
               " --help says what each does)";
    }
    // 3. An option the command does not have.
    const std::string what = error.what();
    // Only an ExtrasError is searched. A word is named only if the command does not know it and
    // the parser's message contains it, so the reported option is one the parser complained about.
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
        const auto known = optionNames(*command);
        for (std::size_t i = first; i < arguments.size() && arguments[i] != "--"; ++i) {
            const std::string& word = arguments[i];
            if (!word.starts_with("-") || word == "-") {
                continue;
            }
            // Cuts at '=' so that "--limt=5" is checked as "--limt"; for the list command that
            // suggests "--limit", one edit away.
            const std::string name = word.substr(0, word.find('='));
            if (std::find(known.begin(), known.end(), name) == known.end() &&
                what.find(name) != std::string::npos) {
                std::string text = "garden: " + (command == &app ? std::string("garden") : path.substr(7));
                text += " has no option " + name + didYouMean(name, known);
                text += " (" + path + " --help lists its options)";
                return text;
            }
        }
    }
    // 4. Anything else, in the parser's own words.
    return "garden: " + what + " (" + path + " --help says how to use it)";
}

}  // namespace garden::cli
