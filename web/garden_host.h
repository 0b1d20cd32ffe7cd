#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "web/serve_options.h"

namespace garden::web {

// The whole host in one object: database pools, sessions, the site and the HTTP server, on an
// io_context run by its own threads. Construction creates missing tables and starts listening.
class GardenHost {
  public:
    GardenHost(const ServeOptions& options, std::FILE* log);
    ~GardenHost();
    GardenHost(const GardenHost&) = delete;
    GardenHost& operator=(const GardenHost&) = delete;

    // Where a browser opens the garden: "http://127.0.0.1:8080/".
    std::string url() const;
    unsigned short port() const;
    // The operators' pages' own port (--metrics-listen); 0 when they are served on the public one.
    unsigned short operatorsPort() const;
    // Keep-alive connections waiting for their next request.
    std::size_t idleConnections() const;
    // Serves on the I/O threads until shutdown has finished the requests in flight.
    void run();
    // Starts the clean shutdown; run() returns once the last connection has closed. Any thread.
    void shutdown();

  private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace garden::web
