#pragma once

#include "web/http_types.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <optional>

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

    boost::asio::awaitable<void> acceptLoop();
    // Registers a new connection, making room at the cap by closing the connection idle longest;
    // nothing when the server is full of busy connections.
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
    boost::asio::awaitable<Reading> readRequest(boost::beast::tcp_stream& stream,
                                                boost::beast::flat_buffer& buffer, Parser& parser,
                                                BodyReservation& reservation);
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
    void forget(Connection& connection) GARDEN_EXCLUDES(connectionsMutex_);

    boost::asio::io_context& io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    RequestHandler& handler_;
    ServerLimits limits_;
    Metrics& metrics_;
    RequestLog& log_;
    std::size_t cap_;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> bodyBytesHeld_{0};
    // Guards the lists and the count below, and each connection's place in them.
    Mutex connectionsMutex_;
    std::list<std::shared_ptr<Connection>> connections_ GARDEN_GUARDED_BY(connectionsMutex_);
    // Connections waiting for their next request, the one idle longest first.
    std::list<std::shared_ptr<Connection>> idle_ GARDEN_GUARDED_BY(connectionsMutex_);
    // Connections counted against the cap: those open, less those told to close to make room.
    std::size_t admitted_ GARDEN_GUARDED_BY(connectionsMutex_) = 0;
};

}  // namespace garden::web
