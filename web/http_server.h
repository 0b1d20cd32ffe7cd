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

  private:
    struct Connection;
    boost::asio::awaitable<void> acceptLoop();
    boost::asio::awaitable<void> serve(boost::asio::ip::tcp::socket socket);
    boost::asio::awaitable<HttpResponse> answer(HttpRequest& request);

    boost::asio::io_context& io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    RequestHandler& handler_;
    ServerLimits limits_;
    Metrics& metrics_;
    RequestLog& log_;
    std::atomic<bool> stopping_{false};
    std::mutex connectionsMutex_;
    std::list<std::shared_ptr<Connection>> connections_;
};

}  // namespace garden::web
