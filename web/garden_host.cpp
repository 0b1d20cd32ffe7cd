/*
 * Builds the whole server and runs it. The constructor checks the listen addresses, prepares the
 * tables and the name keys, and then builds Parts, which owns the io_context, the database thread
 * pool, the session table, the site and the HTTP servers. Parts builds its members in the order
 * they are declared, so anything handed out by reference exists before the members that take it.
 * run() drives the io_context on the I/O threads. shutdown() stops the servers and the session
 * sweep, then polls until no connection is left and releases the work guard so that run() returns.
 */
#include "web/garden_host.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "accounts/look_alike_names.h"
#include "accounts/passwords.h"
#include "myhua/frame/failure.h"
#include "store/connection_pool.h"
#include "store/engines.h"
#include "store/sqlite/sqlite_durability.h"
#include "web/garden_site.h"
#include "web/host_tables.h"
#include "web/http_server.h"
#include "web/memory_return.h"
#include "web/thread_random.h"

namespace garden::web {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// Splits at the last colon, so an IPv6 host in brackets works: "[::1]:8080" gives host "::1" and
// port 8080, and ":8080" gives an empty host, which becomes 0.0.0.0.
tcp::endpoint parseListen(const std::string& listen, const std::string& option) {
    const auto colon = listen.rfind(':');
    if (colon == std::string::npos || colon + 1 == listen.size()) {
        throw std::invalid_argument(option + " takes ADDRESS:PORT, for example 127.0.0.1:8080; got '" +
                                    listen + "'");
    }
    std::string host = listen.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    boost::system::error_code ec;
    const auto address = asio::ip::make_address(host.empty() ? "0.0.0.0" : host, ec);
    if (ec) {
        throw std::invalid_argument(option + ": '" + host +
                                    "' is not an IP address (use 127.0.0.1 or 0.0.0.0)");
    }
    unsigned long port = 0;
    try {
        std::size_t used = 0;
        port = std::stoul(listen.substr(colon + 1), &used);
        // The used count rejects trailing text such as "80x". A negative port like "-1" wraps to a
        // huge value in stoul, so the 65535 bound rejects it too.
        if (used != listen.size() - colon - 1 || port > 65535) {
            throw std::out_of_range("port");
        }
    } catch (const std::exception&) {
        throw std::invalid_argument(option + ": the port must be a number from 0 to 65535; got '" +
                                    listen.substr(colon + 1) + "'");
    }
    return {address, static_cast<unsigned short>(port)};
}

unsigned coreCount() {
    // hardware_concurrency may report 0 when the count is unknown, so at least one core is
    // assumed.
    return std::max(1u, std::thread::hardware_concurrency());
}

// The store engines are wrapped by PooledStoreEngines and given the database thread count.
ComponentServices componentServices(unsigned databaseThreads) {
    ComponentServices services;
    services.store =
        store::PooledStoreEngines::create(std::make_shared<store::GardenStoreEngines>(), databaseThreads);
    services.random = std::make_shared<ThreadRandom>();
    return services;
}

}  // namespace

struct GardenHost::Parts {
    // An option of 0 means the count is taken from the cores, and the database pool gets at least
    // 2 threads. The session table is constructed with a 20-minute duration.
    Parts(const ServeOptions& options, std::FILE* log, const tcp::endpoint& listen,
          const std::optional<tcp::endpoint>& operatorsListen)
        : ioThreads(options.ioThreads != 0 ? options.ioThreads : coreCount()),
          databaseThreads(options.databaseThreads != 0 ? options.databaseThreads : std::max(2u, coreCount())),
          io(static_cast<int>(ioThreads)),
          databasePool(databaseThreads),
          sessions(std::chrono::minutes(20)),
          requestLog(log, options.logRequests, options.logFormat),
          site({options.connectionString, options.readConnectionString, options.startingSilver, options.login,
                options.https, options.trustForwardedProto, options.trustForwardedFor, options.publicOrigins,
                operatorsListen.has_value()},
               componentServices(databaseThreads), databasePool, sessions, metrics, requestLog),
          server(io, listen, site, options.limits, metrics, requestLog),
          operatorsServer(operatorsListen
                              ? std::make_unique<HttpServer>(io, *operatorsListen, site.operatorsPort(),
                                                             options.limits, metrics, requestLog)
                              : nullptr),
          drainCheck(io),
          keepRunning(asio::make_work_guard(io)),
          connectionString(options.connectionString),
          sweepInterval(options.sessionSweepInterval),
          sessionSweep(asio::make_strand(io)) {}

    unsigned ioThreads;
    unsigned databaseThreads;
    asio::io_context io;
    asio::thread_pool databasePool;
    accounts::SessionTable sessions;
    Metrics metrics;
    RequestLog requestLog;
    GardenSite site;
    HttpServer server;
    std::unique_ptr<HttpServer> operatorsServer;  // the operators' pages' own address, when given
    asio::steady_timer drainCheck;
    // Keeps io.run() from returning while there is no pending work; waitForDrain resets it once
    // the servers have no open connections.
    asio::executor_work_guard<asio::io_context::executor_type> keepRunning;
    MemoryReturn memoryReturn;  // what a flood left free goes back to the system
    std::string connectionString;
    std::chrono::milliseconds sweepInterval;
    asio::steady_timer sessionSweep;  // on a strand of its own: shutdown cancels it from any thread
    std::unique_ptr<store::AccountStore> sweepStore;  // the sweep's own, used by one job at a time
    bool stopping = false;                            // on the sweep's strand

    // Every sweepInterval a job on the database pool removes expired sessions; the next wait
    // starts when it is done, so two rounds of one host never overlap.
    void scheduleSessionSweep() {
        sessionSweep.expires_after(sweepInterval);
        sessionSweep.async_wait([this](const boost::system::error_code& ec) {
            // The cancel from stopSessionSweep can come after the timer has already fired, and
            // then ec is clear. The stopping flag catches that case.
            if (ec || stopping) {
                return;
            }
            // The sweep runs on the database pool, so its store calls never block an I/O thread.
            // The next wait is scheduled back on the strand, where stopping is read.
            asio::post(databasePool, [this] {
                sweepExpiredSessions();
                asio::post(sessionSweep.get_executor(), [this] {
                    if (!stopping) {
                        scheduleSessionSweep();
                    }
                });
            });
        });
    }

    void sweepExpiredSessions() {
        try {
            // The store is opened on first use. After a failure it is reset, so the next round
            // opens a fresh one.
            if (!sweepStore) {
                sweepStore = store::openAccountStore(connectionString, /*create=*/false);
            }
            // removeExpired is given a batch size of 500 and a batch count of 20; its result feeds
            // the metric.
            metrics.countExpiredSessions(sessions.removeExpired(*sweepStore, kSweepBatch, kSweepBatches));
        } catch (const Failure& failure) {
            sweepStore.reset();
            requestLog.note("The sweep of expired sessions failed; it tries again at the next round: " +
                            failure.description);
        }
    }

    void stopSessionSweep() {
        // stopping and the cancel run on the sweep's strand, the same strand as the timer's
        // handlers, so shutdown may call this from any thread.
        asio::post(sessionSweep.get_executor(), [this] {
            stopping = true;
            sessionSweep.cancel();
        });
    }

    static constexpr std::int64_t kSweepBatch = 500;
    static constexpr int kSweepBatches = 20;

    // After shutdown, looks every few milliseconds whether the last connection has closed; then
    // the io_context may run out of work.
    void waitForDrain() {
        drainCheck.expires_after(std::chrono::milliseconds(20));
        drainCheck.async_wait([this](const boost::system::error_code& ec) {
            if (ec) {
                return;
            }
            // When the operators' server exists, both servers must be empty before the guard is
            // dropped.
            if (server.openConnections() == 0 &&
                (!operatorsServer || operatorsServer->openConnections() == 0)) {
                // With the guard gone, run() returns once the last handlers have finished.
                keepRunning.reset();
            } else {
                waitForDrain();
            }
        });
    }
};

// Both addresses are parsed before anything is opened, so a bad option throws before any table is
// touched. Durability is set before makeHostTables opens the database.
GardenHost::GardenHost(const ServeOptions& options, std::FILE* log) {
    accounts::initPasswordHashing();
    const tcp::endpoint listen = parseListen(options.listen, "--listen");
    std::optional<tcp::endpoint> operatorsListen;
    if (!options.metricsListen.empty()) {
        operatorsListen = parseListen(options.metricsListen, "--metrics-listen");
    }
    store::setSqliteDurability(options.durability);
    makeHostTables(options.connectionString, log);
    {
        // Names of players made before their keys were kept, or by other software, get theirs now.
        const auto book = store::openAccountStore(options.connectionString, /*create=*/false);
        if (const std::size_t keyed = accounts::keyEveryName(*book); keyed > 0 && log != nullptr) {
            std::fprintf(log, "Keyed %zu player names for the look-alike check of new names\n", keyed);
        }
    }
    parts_ = std::make_unique<Parts>(options, log, listen, operatorsListen);
    // The servers start listening only once Parts is fully built, so a request never reaches a
    // site that is half constructed.
    parts_->server.start();
    if (parts_->operatorsServer) {
        parts_->operatorsServer->start();
    }
    // Posted to the strand, so the first expires_after is ordered with any later stopSessionSweep.
    asio::post(parts_->sessionSweep.get_executor(), [this] { parts_->scheduleSessionSweep(); });
}

GardenHost::~GardenHost() {
    if (parts_) {
        // Handlers still pending on the io_context are dropped. Joining the pool waits for
        // database jobs that are already running.
        parts_->io.stop();
        parts_->databasePool.join();
    }
}

std::string GardenHost::url() const {
    const auto endpoint = parts_->server.localEndpoint();
    const auto address = endpoint.address();
    std::string host = address.is_unspecified() ? "127.0.0.1" : address.to_string();
    if (address.is_v6() && !address.is_unspecified()) {
        host = "[" + host + "]";
    }
    return "http://" + host + ":" + std::to_string(endpoint.port()) + "/";
}

unsigned short GardenHost::port() const {
    return parts_->server.localEndpoint().port();
}

unsigned short GardenHost::operatorsPort() const {
    // A value of 0 means there is no separate operators' address.
    return parts_->operatorsServer ? parts_->operatorsServer->localEndpoint().port() : 0;
}

std::size_t GardenHost::idleConnections() const {
    return parts_->server.idleConnections();
}

void GardenHost::run() {
    std::vector<std::thread> threads;
    // Starts ioThreads - 1 extra threads, and the calling thread serves as the last one: with 4
    // I/O threads, 3 are created here.
    for (unsigned i = 1; i < parts_->ioThreads; ++i) {
        threads.emplace_back([this] { parts_->io.run(); });
    }
    parts_->io.run();
    for (auto& t : threads) {
        t.join();
    }
    // Once the io_context is done, the pool is joined so that sweep or page jobs still queued on
    // it finish before run() returns.
    parts_->databasePool.join();
}

void GardenHost::shutdown() {
    parts_->server.shutdown();
    if (parts_->operatorsServer) {
        parts_->operatorsServer->shutdown();
    }
    parts_->stopSessionSweep();
    // drainCheck is armed from an io thread, not from the caller's thread.
    asio::post(parts_->io, [this] { parts_->waitForDrain(); });
}

}  // namespace garden::web
