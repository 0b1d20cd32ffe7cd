#pragma once

#include <cstdint>
#include <string>

#include "web/server_limits.h"

namespace garden::web {

struct ServeOptions {
    std::string connectionString = "garden.db";
    std::string listen = "127.0.0.1:8080";
    std::int64_t startingSilver = 100000;
    ServerLimits limits;
    unsigned ioThreads = 0;        // 0: one per core
    unsigned databaseThreads = 0;  // 0: one per core, at least two
    bool logRequests = true;
};

}  // namespace garden::web
