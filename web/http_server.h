#pragma once

#include "web/http_types.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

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
    class BodyReservation;
    boost::asio::awaitable<void> acceptLoop();
    // Registers a new connection, making room at the cap by closing the connection idle longest;
    // nothing when the server is full of busy connections.
    std::shared_ptr<Connection> admit(boost::asio::ip::tcp::socket& socket);
    boost::asio::awaitable<void> serve(std::shared_ptr<Connection> connection);
    boost::asio::awaitable<HttpResponse> answer(HttpRequest& request);
    void markIdle(const std::shared_ptr<Connection>& connection);
    // Takes the connection off the idle list; true when it was chosen to make room meanwhile.
    bool markBusy(Connection& connection);
    void forget(Connection& connection);

    boost::asio::io_context& io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    RequestHandler& handler_;
    ServerLimits limits_;
    Metrics& metrics_;
    RequestLog& log_;
    std::size_t cap_;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> bodyBytesHeld_{0};
    std::mutex connectionsMutex_;  // guards the lists and counts below
    std::list<std::shared_ptr<Connection>> connections_;
    // Connections waiting for their next request, the one idle longest first.
    std::list<std::shared_ptr<Connection>> idle_;
    // Connections counted against the cap: those open, less those told to close to make room.
    std::size_t admitted_ = 0;
};

}  // namespace garden::web
