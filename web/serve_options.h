#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "accounts/login_limits.h"
#include "store/sqlite/sqlite_durability.h"
#include "web/request_log.h"
#include "web/server_limits.h"

namespace garden::web {

struct ServeOptions {
    std::string connectionString = "garden.db";
    // Where the visits (the visit page and look.asp, with the visitor's session) read, when given: a
    // standby of connectionString's database, which may be a moment behind it; empty: connectionString.
    std::string readConnectionString;
    std::string listen = "127.0.0.1:8080";
    // Where the operators' pages (/metrics, /hello, and /healthz too) are served, when given: the
    // public address then answers /metrics and /hello with 404. Empty: all on the public address.
    std::string metricsListen;
    std::int64_t startingSilver = 100000;
    ServerLimits limits;
    accounts::LoginLimits login;
    // The browser reaches the host over HTTPS (through a proxy that ends TLS): the session cookie is
    // Secure and a form's Origin must be https://.
    bool https = false;
    // Believe the X-Forwarded-Proto header of a proxy in front: "https" there counts as --https for
    // that request. Only for a host no client reaches but through the proxy.
    bool trustForwardedProto = false;
    // Take the client's address from the last entry of X-Forwarded-For, which the proxy in front
    // appends, for the limits on logins and sign-ups per address. Only for a host no client reaches
    // but through that proxy: behind a proxy every client otherwise has the proxy's address.
    bool trustForwardedFor = false;
    // The addresses browsers open (http(s)://HOST[:PORT]), when given: a request for another Host
    // gets 421 (the health check aside), and a form counts as the site's own only from one of them.
    std::vector<std::string> publicOrigins;
    unsigned ioThreads = 0;        // 0: one per core
    unsigned databaseThreads = 0;  // 0: one per core, at least two
    bool logRequests = true;
    // How often the host removes expired sessions from the database (in batches of 500, at most
    // 20 batches a round; hosts of one database take turns).
    std::chrono::milliseconds sessionSweepInterval{std::chrono::seconds(60)};
    LogFormat logFormat = LogFormat::Text;  // the request log for people, or JSON lines for log shippers
    // What a commit on a SQLite database survives: full (a power cut) or relaxed (a crash of the
    // process only, faster).
    store::Durability durability = store::Durability::Full;
};

}  // namespace garden::web
