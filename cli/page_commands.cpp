/*
 * Registers the page subcommands dud, show and add. Each runs one request from the command-line
 * options through the component, writes the page body or result on standard output and writes
 * diagnostics on standard error. dud and show share one set of options and one runner, which
 * differ only in the PageOperation passed to runPage. add calls the component's add method
 * directly, between OnStartPage and OnEndPage. A non-zero result becomes a CommandError that
 * carries that exit code and no text.
 */
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <regex>

#include "cli/commands.h"
#include "page_recording/page_request.h"
#include "store/connection_string_shown.h"
#include "store/engines.h"

namespace garden::cli {

namespace {

// CLI11 fills these values while parsing, and the callbacks read them afterwards. Each
// registration makes its own instance in a shared_ptr captured by its callback, so the values
// outlive the setup functions.
struct PageOptions {
    std::string db = kDefaultDatabase;
    std::optional<std::string> session;
    std::vector<std::string> form;
    std::vector<std::string> query;
    std::optional<std::string> now;
    bool trace = false;
    std::optional<std::string> list;
    std::optional<std::string> name;
    std::optional<std::string> quantity;
};

// Splits at the first '=': "a=b=c" gives key "a" and value "b=c", and "a=" gives an empty value. A
// missing '=' or an empty key is a usage error with exit code 2.
std::pair<std::string, std::string> keyValue(const std::string& option, const std::string& field) {
    const std::size_t eq = field.find('=');
    if (eq == std::string::npos || eq == 0) {
        throw CommandError{option + " '" + field + "' is not KEY=VALUE", 2};
    }
    return {field.substr(0, eq), field.substr(eq + 1)};
}

// The regex fixes the shape before parseTickTime is asked, so a time without leading zeros is
// refused here. A well-shaped text for which parseTickTime gives nothing is refused with the same
// message.
LocalDateTime parseNow(const std::string& text) {
    static const std::regex form(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})");
    auto t = std::regex_match(text, form) ? parseTickTime(text) : std::nullopt;
    if (!t) {
        throw CommandError{"--now '" + text + "' is not a time of the form \"YYYY-MM-DD HH:MM:SS\"", 2};
    }
    return *t;
}

// Eight upper-case hex digits after "0x": 255 gives "0x000000FF". The 16-byte buffer holds those
// 10 characters and the terminator.
std::string hex(std::uint32_t n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", n);
    return buf;
}

void reportFailure(const char* operation, const Status& status) {
    std::cerr << operation << " failed: error " << status.code() << " (" << hex(status.hresult())
              << "): " << status.description() << "\n";
}

int runPageCommand(const PageOptions& o, page_recording::PageOperation operation) {
    auto page = std::make_shared<page_recording::RecordedPage>();
    if (o.session) {
        page->setSessionValue("dova_name", Value::text(*o.session));
    }
    page->setApplicationValue("dova_usermdb", Value::text(o.db));
    for (const auto& f : o.form) {
        auto [key, value] = keyValue("--form", f);
        page->addFormField(key, value);
    }
    for (const auto& q : o.query) {
        auto [key, value] = keyValue("--query", q);
        page->addQueryField(key, value);
    }
    ComponentServices services;
    // dud and show get a store engine here. Without --now the clock is left as ComponentServices
    // has it by default.
    services.store = std::make_shared<store::GardenStoreEngines>();
    if (o.now) {
        services.clock = std::make_shared<SetClock>(parseNow(*o.now));
    }
    // The body is printed whatever the outcome, so the operator sees what the player would see
    // even when steps were skipped or the status failed.
    const auto outcome = page_recording::runPage(services, page, operation);
    std::cout << page->body() << std::flush;
    if (page->redirectLocation()) {
        std::cerr << "Location: " << *page->redirectLocation() << "\n";
    }
    if (o.trace) {
        for (const auto& skipped : outcome.skipped) {
            std::cerr << "skipped step '" << skipped.step << "': error " << skipped.failure.code << ": "
                      << skipped.failure.description << "\n";
        }
    }
    const char* name = operation == page_recording::PageOperation::Dud ? "dud" : "show";
    // The component tells the player nothing of a database it could not use: its page says what
    // the skipped steps led to ("not enough silver"). The operator is told here.
    const bool statusFromDatabase =
        !outcome.status.ok() &&
        isDatabaseFailure(Failure{outcome.status.code(), outcome.status.description()});
    // A database failure counts whether it ended the run or only made a step be skipped. Either
    // way it makes the exit code 1, even when the component's own status is ok.
    const bool databaseFailed =
        statusFromDatabase || std::any_of(outcome.skipped.begin(), outcome.skipped.end(),
                                          [](const SkippedStep& s) { return isDatabaseFailure(s.failure); });
    if (databaseFailed) {
        std::cerr << name << " could not use the database " << store::withoutPassword(o.db)
                  << ", so the page above does not show the real state of the garden. Check --db; a database "
                     "that does not exist yet is made with: garden init --db "
                  << store::withoutPassword(o.db) << "\n";
        for (const auto& skipped : outcome.skipped) {
            if (!o.trace && isDatabaseFailure(skipped.failure)) {  // with --trace, printed above
                std::cerr << "skipped step '" << skipped.step << "': error " << skipped.failure.code << ": "
                          << skipped.failure.description << "\n";
            }
        }
    }
    // A failed status is reported after the body and any database notice, so both appear before
    // the command returns 1.
    if (!outcome.status.ok()) {
        reportFailure(name, outcome.status);
        return 1;
    }
    return databaseFailed ? 1 : 0;
}

int runAddCommand(const PageOptions& o) {
    auto page = std::make_shared<page_recording::RecordedPage>();
    // Unlike dud and show, the component here gets default services, with no store engine and no
    // clock set.
    myhua component(ComponentServices{});
    Status status = component.OnStartPage(page);
    Value list = o.list ? Value::text(*o.list) : Value::empty();
    Value name = o.name ? Value::text(*o.name) : Value::empty();
    Value quantity = o.quantity ? Value::text(*o.quantity) : Value::empty();
    Value result;
    if (status.ok()) {
        status = component.add(list, name, quantity, result);
    }
    // OnEndPage runs even when OnStartPage or add failed. Its status is kept only when the earlier
    // steps succeeded, so the first failure is the one reported.
    const Status ended = component.OnEndPage();
    if (status.ok()) {
        status = ended;
    }
    if (status.ok()) {
        std::cout << result.toText() << "\n";
    }
    // The three argument values are printed on standard error after add has run, so standard
    // output holds only the result.
    std::cerr << list.toText() << "\n" << name.toText() << "\n" << quantity.toText() << "\n";
    if (!page->allWrites().empty()) {
        std::cerr << "response: " << page->allWrites() << "\n";
    }
    if (page->ended()) {
        std::cerr << "response ended\n";
    }
    if (!status.ok()) {
        reportFailure("add", status);
        return 1;
    }
    return 0;
}

void addGardenPage(CLI::App* page, const char* name, const char* description,
                   page_recording::PageOperation operation) {
    auto o = std::make_shared<PageOptions>();
    auto* command = page->add_subcommand(name, description);
    command->add_option("--db", o->db, "Connection string (the application value dova_usermdb)")
        ->capture_default_str();
    command->add_option("--session", o->session, "The logged-in player's name (session value dova_name)");
    command->add_option("--form", o->form, "A posted form field, KEY=VALUE; may be repeated");
    command->add_option("--query", o->query, "A query-string field, KEY=VALUE; may be repeated");
    command->add_option("--now", o->now, "The server's local time, \"YYYY-MM-DD HH:MM:SS\" (default: now)");
    command->add_flag("--trace", o->trace, "Print the steps that were skipped on standard error");
    command->callback([o, operation] {
        if (int rc = runPageCommand(*o, operation); rc != 0) {
            // The messages were already printed, so the error carries only the exit code.
            throw CommandError{"", rc};
        }
    });
}

}  // namespace

void addPageCommands(CLI::App& app) {
    auto* page = app.add_subcommand("page", "Run one page request through the component");
    // require_subcommand(1) makes "garden page" without dud, show or add a parse error.
    page->require_subcommand(1);
    addGardenPage(page, "dud",
                  "The player's own garden: one action from the form, the growth tick, the drawing",
                  page_recording::PageOperation::Dud);
    addGardenPage(page, "show", "Another player's garden (query field toname), read-only",
                  page_recording::PageOperation::Show);

    auto o = std::make_shared<PageOptions>();
    auto* add = page->add_subcommand("add", "Merge a quantity of one item into an item list");
    add->add_option("--list", o->list, "The item list (dova_wpdata)");
    add->add_option("--name", o->name, "The item's name (dova_wpname)");
    add->add_option("--qty", o->quantity, "The quantity to add (wpsl)");
    add->callback([o] {
        if (int rc = runAddCommand(*o); rc != 0) {
            throw CommandError{"", rc};
        }
    });
}

}  // namespace garden::cli
