#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "store/session_store.h"

namespace garden::accounts {

// The visitors' sessions, kept in the database beside the accounts: every host of one database
// knows every session, a restart ends none, and a logout on one host ends the session on all. A
// session is found by a random 128-bit id that the browser holds (in a cookie: see
// web/session_cookie.h); the database keeps only the id's SHA-256, so that a copy of the database
// opens no session. An id the table never gave out, or one idle for longer than the timeout, finds
// nothing.
//
// Every call is a blocking database call: run it where database work runs.
class SessionTable {
  public:
    // Seconds since 1970 (UTC): the hosts of one database share the wall clock, not a steady one.
    using WallClock = std::function<std::int64_t()>;
    using Values = std::map<std::string, std::string, std::less<>>;

    explicit SessionTable(std::chrono::seconds idleTimeout, WallClock clock = systemSeconds);

    // A new session of the player; returns its id (32 hex digits).
    std::string create(store::SessionStore& store, std::string_view name);
    // The session's values (dova_name, the player), and the session kept alive; nothing for an
    // unknown or expired id.
    std::optional<Values> find(store::SessionStore& store, std::string_view id);
    // The same on a database that may take no writes (a read-only standby, or a copy while its
    // primary is down): the session is only read, and its expiry moved where the database takes
    // it; a move it refuses is skipped (a later request on the primary moves it). An expired
    // session finds nothing and is left for the primary's sweep.
    std::optional<Values> findWithoutWriting(store::SessionStore& store, std::string_view id);
    void remove(store::SessionStore& store, std::string_view id);
    // The sessions alive now, on every host.
    std::int64_t live(store::SessionStore& store);
    // Removes the sessions that have expired, `batch` at a time (each its own short transaction),
    // at most `batches` of them; returns how many went. Sessions a browser never brings back go
    // here rather than staying forever.
    std::int64_t removeExpired(store::SessionStore& store, std::int64_t batch, int batches);

    // What the database keeps of an id: 64 hex digits of its SHA-256.
    static std::string hashOf(std::string_view id);
    static std::int64_t systemSeconds();

  private:
    std::int64_t idleSeconds_;
    WallClock clock_;
};

}  // namespace garden::accounts
