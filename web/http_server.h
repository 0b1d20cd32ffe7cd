#pragma once

#include "web/http_types.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "store/thread_safety.h"
#include "web/http_framing.h"
#include "web/metrics.h"
#include "web/request_log.h"
#include "web/server_limits.h"

namespace garden::web {

// HTTP/1.1 over asynchronous sockets: each connection is a coroutine on a strand, so an idle or
// slow connection holds a socket and a buffer, never a thread.
class HttpServer {
  public:
    HttpServer(boost::asio::io_context& io, const boost::asio::ip::tcp::endpoint& listen,
               RequestHandler& handler, ServerLimits limits, Metrics& metrics, RequestLog& log);
    ~HttpServer();

    boost::asio::ip::tcp::endpoint localEndpoint() const;
    void start();
    // Stops accepting, closes the idle connections and lets each busy one finish its request;
    // the io_context runs out of work once they are done. Safe to call from any thread.
    void shutdown();
    // Connections open now; after shutdown, zero means every request in flight was answered.
    std::size_t openConnections();
    // Connections waiting for their next request; the first of them is the next to make room.
    std::size_t idleConnections();

  private:
    struct Connection;
    class Registration;
    class BodyReservation;
    struct Reading;
    struct Exchange;
    using Parser = http::request_parser<http::string_body>;
    using SteadyClock = std::chrono::steady_clock;
    // What one client address holds: its connections, and its bytes of the body budget.
    struct AddressUse {
        std::size_t connections = 0;
        std::size_t bodyBytes = 0;
    };

    boost::asio::awaitable<void> acceptLoop();
    // Registers a new connection. At the server's cap, or at the cap of the client's address among
    // that address's own, the connection that has waited longest for its next request, or the
    // oldest whose request arrives slower than the minimum rate, is closed to make room; nothing
    // when there is none.
    std::shared_ptr<Connection> admit(boost::asio::ip::tcp::socket& socket)
        GARDEN_EXCLUDES(connectionsMutex_);
    // A connection's life: requests read, answered and written one after the other until one side
    // ends it.
    boost::asio::awaitable<void> serve(std::shared_ptr<Connection> connection);
    // Waits, idle, for the first bytes of the connection's next request; false when none came (the
    // client closed, the idle time ran out, or the server woke it to close).
    boost::asio::awaitable<bool> awaitRequest(const std::shared_ptr<Connection>& connection,
                                              boost::beast::flat_buffer& buffer);
    // Reads one request's header, checks its framing, and reads its body within the body budget.
    boost::asio::awaitable<Reading> readRequest(const std::shared_ptr<Connection>& connection,
                                                boost::beast::flat_buffer& buffer, Parser& parser,
                                                BodyReservation& reservation);
    // Parses what arrives until the header (or with `wholeMessage` the whole request) is read, within
    // the request's time and at the minimum rate counted from `started`.
    boost::asio::awaitable<void> receive(Connection& connection, boost::beast::flat_buffer& buffer,
                                         Parser& parser, bool wholeMessage, SteadyClock::time_point started,
                                         Reading& reading);
    // The answer to the request read: the handler's, HEAD answered as GET, when it was read whole;
    // otherwise the refusal.
    boost::asio::awaitable<Exchange> answerRequest(const Reading& reading, Parser& parser, Peer peer);
    // The handler's answer, or the 500 page when it threw.
    boost::asio::awaitable<HttpResponse> answer(HttpRequest request, Peer peer);
    // The refusal of a request that could not be read whole or may not be taken as it is (one
    // whose client went away gets none: there is nobody to answer).
    Exchange refuseRequest(const Reading& reading, const Parser& parser) const;
    void markIdle(const std::shared_ptr<Connection>& connection) GARDEN_EXCLUDES(connectionsMutex_);
    // Takes the connection off the idle list; true when it was chosen to make room meanwhile.
    bool markBusy(Connection& connection) GARDEN_EXCLUDES(connectionsMutex_);
    // A request begins to arrive on the connection: from now on it counts in the rate.
    SteadyClock::time_point startArriving(const std::shared_ptr<Connection>& connection)
        GARDEN_EXCLUDES(connectionsMutex_);
    // The request has arrived (or will not); true when the connection was chosen to make room while
    // it arrived (then it closes unanswered).
    bool stopArriving(Connection& connection) GARDEN_EXCLUDES(connectionsMutex_);
    // Takes `bytes` of the body budget for the connection's request, closing slow bodies to make room
    // when the whole budget or the address's share is spent; false when there is no room.
    bool reserveBody(Connection& connection, std::size_t bytes) GARDEN_EXCLUDES(connectionsMutex_);
    void releaseBody(Connection& connection) GARDEN_EXCLUDES(connectionsMutex_);
    void forget(Connection& connection) GARDEN_EXCLUDES(connectionsMutex_);
    // Whether the connection's request has arrived slower than the minimum rate so far.
    bool arrivesSlowly(const Connection& connection, SteadyClock::time_point now) const
        GARDEN_REQUIRES(connectionsMutex_);
    // The connection to close to make room: the one idle longest or the oldest slow one, whichever
    // began to wait first; only among `address`'s when it is given; only among those holding body
    // bytes, and never `spare`, with `holdingBody`.
    std::shared_ptr<Connection> victim(const std::string* address, bool holdingBody, const Connection* spare,
                                       SteadyClock::time_point now) GARDEN_REQUIRES(connectionsMutex_);
    // Counts the connection out and gives back its body bytes; the caller then wakes it to close.
    void evict(const std::shared_ptr<Connection>& connection) GARDEN_REQUIRES(connectionsMutex_);
    void wakeToClose(const std::vector<std::shared_ptr<Connection>>& evicted);
    void giveBackBody(Connection& connection) GARDEN_REQUIRES(connectionsMutex_);

    boost::asio::io_context& io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    RequestHandler& handler_;
    ServerLimits limits_;
    Metrics& metrics_;
    RequestLog& log_;
    std::size_t cap_;
    std::size_t addressCap_;
    std::size_t bodyShare_;
    std::atomic<bool> stopping_{false};
    // Guards the lists, the counts and the table below, and each connection's place in them.
    Mutex connectionsMutex_;
    std::list<std::shared_ptr<Connection>> connections_ GARDEN_GUARDED_BY(connectionsMutex_);
    // Connections waiting for their next request, the one idle longest first.
    std::list<std::shared_ptr<Connection>> idle_ GARDEN_GUARDED_BY(connectionsMutex_);
    // Connections whose request is arriving, the one that began first first.
    std::list<std::shared_ptr<Connection>> arriving_ GARDEN_GUARDED_BY(connectionsMutex_);
    // Connections counted against the cap: those open, less those told to close to make room.
    std::size_t admitted_ GARDEN_GUARDED_BY(connectionsMutex_) = 0;
    std::size_t bodyBytesHeld_ GARDEN_GUARDED_BY(connectionsMutex_) = 0;
    std::unordered_map<std::string, AddressUse> addresses_ GARDEN_GUARDED_BY(connectionsMutex_);
};

}  // namespace garden::web
