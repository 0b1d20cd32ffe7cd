/*
 * Registers the `serve` subcommand on a CLI11 app. Each option is bound to a field of one shared
 * web::ServeOptions or to a small shared holder. The subcommand's callback, which CLI11 runs after
 * parsing, turns the holders into the options' final form and hands them to web::serve. Seconds
 * arrive as doubles and become millisecond durations, --quiet becomes logRequests, and --db-file
 * replaces the connection string with its file's first line. Options may also come from a
 * configuration file whose keys ServeConfigFile files under serve, and failures from web::serve
 * are rethrown as CommandError with a message for the command line.
 */
#include <boost/system/system_error.hpp>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <string>

#include "cli/commands.h"
#include "cli/number_options.h"
#include "web/serve.h"

namespace garden::cli {

namespace {

// Beyond these the option is a slip of the finger: a timeout of a year or a thousand threads.
constexpr double kShortestTimeout = 0.001;  // a millisecond, the timers' grain
// 86400 seconds; the "one day" text passed with it to secondsFrom below must stay in step with it.
constexpr double kLongestTimeout = 24 * 60 * 60;
// 16 MiB, 16777216 bytes; it caps --max-body and also --min-request-rate.
constexpr std::int64_t kLargestBody = 16 * 1024 * 1024;
constexpr std::int64_t kMostThreads = 256;
constexpr std::int64_t kMostConnections = 1000000;
// 64 GiB, 2^36 bytes: the first factor is a 64-bit integer so the product is computed in 64 bits
// instead of overflowing int.
constexpr std::int64_t kLargestBodyMemory = std::int64_t{64} * 1024 * 1024 * 1024;
// Upper bound of --hash-queue, whose lower bound is 1.
constexpr std::int64_t kLongestHashQueue = 10000;

// A configuration file of garden serve: its keys, outside any section or in [serve], are serve's options.
class ServeConfigFile : public CLI::ConfigTOML {
  public:
    // Reads the file as TOML, then puts serve in front of every key's section path unless it
    // already starts with serve. So `listen = ...` at the top becomes serve.listen, a key in
    // [serve] stays as it is, and a key in [other] becomes serve.other, which is then not one of
    // serve's plain options.
    std::vector<CLI::ConfigItem> from_config(std::istream& input) const override {
        auto read = CLI::ConfigTOML::from_config(input);
        for (auto& item : read) {
            if (item.parents.empty() || item.parents.front() != "serve") {
                item.parents.insert(item.parents.begin(), "serve");
            }
        }
        return read;
    }
};

// The first line of a file, without its line end: a connection string kept apart from the command line.
std::string firstLineOf(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    // A file that cannot be opened, is empty, or has an empty first line all end here, and
    // CommandError is thrown with 2 as its second value.
    if (!in || !std::getline(in, line) || line.empty()) {
        throw CommandError{"--db-file " + path + " holds no connection string on its first line", 2};
    }
    // A file written with CRLF line ends leaves '\r' at the end of the line getline returns:
    // `sqlite:g.db\r` becomes `sqlite:g.db`.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

}  // namespace

// Options are only declared here; nothing is read until CLI11 parses the command line and runs the
// callback at the end, so every place an option writes to must outlive this function.
void addServeCommand(CLI::App& app) {
    auto* serve = app.add_subcommand("serve", "Serve the garden to browsers over HTTP until Ctrl-C");
    // Every option may come from a file of `name = value` lines (the long names without dashes);
    // what the command line gives wins, and a key that is no option is an error that names it.
    // CLI11 reads configuration files at the top of the command line only: `garden serve --config`
    // falls through to it, and the file's keys are read as serve's.
    app.set_config("--config", "",
                   "garden serve: read its options from this file (name = value lines, "
                   "see /etc/garden/garden.conf); the command line overrides the file");
    app.config_formatter(std::make_shared<ServeConfigFile>());
    // With the formatter above every key lands under serve, so a key that matches none of serve's
    // options is reported as an error instead of being ignored.
    app.allow_config_extras(CLI::config_extras_mode::error);
    // Lets options serve does not know, such as --config, pass up to the parent app, where
    // set_config registered it.
    serve->fallthrough();
    // Held by shared pointer because add_option binds to its fields by reference and the callback
    // reads them after this function has returned; the callback's copy of the pointer keeps it
    // alive.
    auto o = std::make_shared<web::ServeOptions>();
    // Set before --db is added so capture_default_str records it as the shown default.
    o->connectionString = kDefaultDatabase;
    // The timeouts are read as seconds (60, 10 and 2 by default) into these holders and converted
    // to milliseconds in the callback, since the limits take durations.
    auto idleSeconds = std::make_shared<double>(60);
    auto requestSeconds = std::make_shared<double>(10);
    auto quiet = std::make_shared<bool>(false);
    auto graceSeconds = std::make_shared<double>(2);
    serve
        ->add_option(
            "--db", o->connectionString,
            "Connection string: sqlite:PATH or a plain path (a SQLite file, created with its tables if "
            "missing), or postgresql://... (the database must exist; its tables are created if "
            "missing). The host keeps its accounts and sessions beside the players, so ODBC is not "
            "taken here. Also from the environment variable GARDEN_DB")
        ->envname("GARDEN_DB")
        ->capture_default_str();
    // Empty unless --db-file is given; the callback tests that to decide whether to read the file.
    auto dbFile = std::make_shared<std::string>();
    serve
        ->add_option("--db-file", *dbFile,
                     "Read the connection string from the first line of this file (keeps a password out of "
                     "the command line, which every user sees in ps)")
        ->check(CLI::ExistingFile)
        ->excludes("--db");
    serve
        ->add_option(
            "--db-read", o->readConnectionString,
            "Connection string of a standby of the database (e.g. postgresql://h1,h2/garden?"
            "target_session_attrs=prefer-standby): the visits (the visit page and look.asp, the "
            "visitor's session too) read there, as old as the standby's replay is behind, and go on "
            "while --db is down; the rest (the player's own garden, accounts, logins) stays on --db. "
            "Also from the environment variable GARDEN_DB_READ")
        ->envname("GARDEN_DB_READ");
    serve->add_option("--listen", o->listen, "ADDRESS:PORT to listen on (port 0 picks a free one)")
        ->capture_default_str();
    serve->add_option("--metrics-listen", o->metricsListen,
                      "ADDRESS:PORT of the operators' pages (/metrics, /hello, /healthz), e.g. a private "
                      "address; the public address then answers /metrics and /hello with 404");
    serve->add_option("--starting-silver", o->startingSilver, "Silver of a player who signs up")
        ->check(wholeNumberFrom(0, kMost64))
        ->capture_default_str();
    serve
        ->add_option("--idle-timeout", *idleSeconds, "Seconds a keep-alive connection may wait for a request")
        ->check(secondsFrom(kShortestTimeout, kLongestTimeout, "one day"))
        ->capture_default_str();
    serve->add_option("--request-timeout", *requestSeconds, "Seconds a request may take to arrive whole")
        ->check(secondsFrom(kShortestTimeout, kLongestTimeout, "one day"))
        ->capture_default_str();
    serve->add_option("--max-body", o->limits.bodyBytes, "Largest request body in bytes")
        ->check(wholeNumberFrom(0, kLargestBody))
        ->capture_default_str();
    serve
        ->add_option("--max-connections", o->limits.maxConnections,
                     "Connections open at once; at the cap the one idle longest is closed for a new one, "
                     "and with none idle the new one gets 503 (0: as many as the descriptor limit allows, "
                     "at most 10000)")
        ->check(wholeNumberFrom(0, kMostConnections))
        ->capture_default_str();
    serve
        ->add_option("--max-body-memory", o->limits.bodyMemoryBytes,
                     "Bytes all request bodies still arriving may hold together; a request beyond it gets "
                     "503 with Retry-After (at least --max-body)")
        ->check(wholeNumberFrom(0, kLargestBodyMemory))
        ->capture_default_str();
    // Hostile clients: caps per client address, and the rate a request must keep while it arrives.
    serve
        ->add_option("--max-connections-per-address", o->limits.maxConnectionsPerAddress,
                     "Connections open at once from one client address; at this cap a new one from it "
                     "makes room among its own as at --max-connections (0: a quarter of --max-connections; "
                     "behind a proxy every client has the proxy's address: give --max-connections)")
        ->check(wholeNumberFrom(0, kMostConnections))
        ->capture_default_str();
    serve
        ->add_option("--max-body-memory-per-address", o->limits.bodyMemoryPerAddress,
                     "Bytes of --max-body-memory the bodies from one client address may hold together "
                     "(0: an eighth of it, at least --max-body)")
        ->check(wholeNumberFrom(0, kLargestBodyMemory))
        ->capture_default_str();
    // A rate in bytes per second shares the body cap, 16 MiB, as its upper bound; 0 is allowed and
    // means no minimum.
    serve
        ->add_option("--min-request-rate", o->limits.minRequestRate,
                     "Bytes a second a request's header and body must keep on average once --request-grace "
                     "has passed; a slower one is closed, and at a cap it makes room first (0: no minimum)")
        ->check(wholeNumberFrom(0, kLargestBody))
        ->capture_default_str();
    serve
        ->add_option("--request-grace", *graceSeconds,
                     "Seconds a request may take before --min-request-rate applies")
        ->check(secondsFrom(kShortestTimeout, kLongestTimeout, "one day"))
        ->capture_default_str();
    serve->add_option("--io-threads", o->ioThreads, "Threads for network I/O (0: one per core)")
        ->check(wholeNumberFrom(0, kMostThreads))
        ->capture_default_str();
    serve
        ->add_option("--db-threads", o->databaseThreads,
                     "Threads for database work (0: one per core, at least 2)")
        ->check(wholeNumberFrom(0, kMostThreads))
        ->capture_default_str();
    serve
        ->add_option("--hash-threads", o->login.hashThreads,
                     "Threads that check passwords, apart from the game's (0: half the cores, at least 1; "
                     "each check holds 64 MiB while it runs)")
        ->check(wholeNumberFrom(0, kMostThreads))
        ->capture_default_str();
    // The only count option here that does not accept 0.
    serve
        ->add_option("--hash-queue", o->login.hashQueue,
                     "Logins and sign-ups that may wait for a password check; more are answered 503")
        ->check(wholeNumberFrom(1, kLongestHashQueue))
        ->capture_default_str();
    // CheckedTransformer maps the words full and relaxed to store::Durability and rejects any
    // other word; default_str only sets the default shown in help.
    serve
        ->add_option("--durability", o->durability,
                     "What an answered request on a SQLite database survives: full (a power cut or a "
                     "crash of the machine; the log is synced at every commit) or relaxed (a crash of "
                     "the process only; the last commits before a power cut may be lost)")
        ->transform(CLI::CheckedTransformer(std::map<std::string, store::Durability>{
            {"full", store::Durability::Full}, {"relaxed", store::Durability::Relaxed}}))
        ->default_str("full");
    serve->add_flag("--https", o->https,
                    "Browsers reach the garden over HTTPS (through a proxy that ends TLS): the session "
                    "cookie is Secure and forms must come from the https:// address");
    serve->add_flag("--trust-forwarded-proto", o->trustForwardedProto,
                    "Take X-Forwarded-Proto: https from the proxy in front as --https for that request "
                    "(only when no client can reach the garden but through that proxy)");
    serve->add_flag("--trust-forwarded-for", o->trustForwardedFor,
                    "Take the client's address from the last X-Forwarded-For entry, which the proxy in "
                    "front appends, for the login limits per address (only when no client can reach "
                    "the garden but through that proxy)");
    // Works like --durability, but ignore_case also accepts JSON or Text.
    serve
        ->add_option("--log-format", o->logFormat,
                     "text: one line per request for people; json: one JSON object per line for log shippers "
                     "(time, level, request id, client, method, path without the query, status, ms)")
        ->transform(
            CLI::CheckedTransformer(std::map<std::string, web::LogFormat>{{"text", web::LogFormat::Text},
                                                                          {"json", web::LogFormat::Json}},
                                    CLI::ignore_case))
        ->default_str("text");
    // publicOrigins collects one entry per occurrence of the option.
    serve->add_option("--public-origin", o->publicOrigins,
                      "An address browsers open, as https://HOST[:PORT] (repeatable): requests for any other "
                      "Host get 421, and forms must come from one of these. Give it on every public site");
    serve->add_flag("--quiet", *quiet,
                    "Do not log one line per request (what went wrong in a request is logged still)");
    // Captures the shared holders by value so they live as long as the callback.
    serve->callback([o, idleSeconds, requestSeconds, quiet, graceSeconds, dbFile] {
        // The file's first line replaces whatever connectionString holds at this point.
        if (!dbFile->empty()) {
            o->connectionString = firstLineOf(*dbFile);
        }
        // Truncates to whole milliseconds: 1.5 seconds gives 1500 ms and 0.0015 gives 1 ms; the
        // smallest accepted value, 0.001, still gives 1 ms rather than 0.
        auto toMs = [](double seconds) {
            return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
        };
        o->limits.idleTimeout = toMs(*idleSeconds);
        o->limits.requestTimeout = toMs(*requestSeconds);
        o->limits.requestGrace = toMs(*graceSeconds);
        o->logRequests = !*quiet;
        try {
            web::serve(*o, stdout);
        } catch (const std::invalid_argument& e) {
            throw CommandError{e.what(), 2};
        } catch (const boost::system::system_error& e) {
            if (o->metricsListen.empty()) {
                throw CommandError{"cannot listen on " + o->listen + ": " + e.code().message() +
                                   " (is another server using the port? pick another with --listen)"};
            }
            throw CommandError{"cannot listen on " + o->listen + " or " + o->metricsListen + ": " +
                               e.code().message() +
                               " (is another server using a port? pick others with --listen and "
                               "--metrics-listen)"};
        }
    });
}

}  // namespace garden::cli
