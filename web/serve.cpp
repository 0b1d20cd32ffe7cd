/*
 * Runs the host on the calling thread while a second thread waits for SIGINT and SIGTERM on its
 * own io_context. The first signal asks the host to shut down and waits again. A second signal
 * exits at once. After host.run returns, the signal wait is cancelled and its thread stopped and
 * joined.
 */
#include "web/serve.h"
#include "store/connection_string_shown.h"

#include <sys/resource.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <csignal>
#include <thread>

#include "web/garden_host.h"

namespace garden::web {

namespace asio = boost::asio;

namespace {

// Every connection holds a descriptor: take all the descriptors the system allows, not the
// default soft limit.
void allowManyConnections() {
    rlimit limit{};
    // Only the soft limit is raised, up to the hard one; when either call fails, the limit stays
    // as it was.
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace

int serve(const ServeOptions& options, std::FILE* out) {
    allowManyConnections();
    GardenHost host(options, out);

    // Signals are awaited on a context of their own, so that the host's context can run dry.
    asio::io_context signalContext;
    asio::signal_set signals(signalContext, SIGINT, SIGTERM);
    signals.async_wait([&](const boost::system::error_code& ec, int) {
        // Cancelling the wait after a normal stop also lands here with an error, and that must not
        // print a shutdown.
        if (ec) {
            return;
        }
        std::fprintf(out,
                     "Shutting down: finishing the requests in flight (a second signal stops at once)\n");
        std::fflush(out);
        host.shutdown();
        signals.async_wait([&](const boost::system::error_code& again, int) {
            if (!again) {
                std::fprintf(out, "Stopped without waiting\n");
                std::fflush(out);
                // _Exit skips destructors and atexit handlers, so requests in flight are dropped.
                std::_Exit(1);
            }
        });
    });
    std::thread signalThread([&] { signalContext.run(); });

    std::fprintf(out, "Garden is open at %s (database %s); stop with Ctrl-C\n", host.url().c_str(),
                 store::withoutPassword(options.connectionString).c_str());
    if (host.operatorsPort() != 0) {
        std::fprintf(out,
                     "/metrics, /hello and /healthz are served at %s (port %u), not on the public address\n",
                     options.metricsListen.c_str(), static_cast<unsigned>(host.operatorsPort()));
    }
    std::fflush(out);
    host.run();

    // stop makes run return even with the re-armed wait pending, so the join cannot hang.
    signals.cancel();
    signalContext.stop();
    signalThread.join();
    std::fprintf(out, "The garden is closed\n");
    std::fflush(out);
    return 0;
}

}  // namespace garden::web
