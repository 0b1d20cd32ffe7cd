#include "web/http_server.h"

#include "web/request_id.h"

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http/serializer.hpp>
#include <exception>
#include <optional>
#include <stdexcept>
#include <vector>

namespace garden::web {

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::ip::tcp;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

std::string_view pathOf(std::string_view target) {
    return target.substr(0, target.find('?'));
}

HttpResponse refusal(http::status status, std::string_view message) {
    HttpResponse response = makeMessagePage(status, std::string(http::obsolete_reason(status)), message);
    response.keep_alive(false);
    return response;
}

// Closing a socket with unread input makes the kernel reset the connection, and the client may
// lose the refusal it was just sent. So the server stops sending, then reads and drops what is
// still coming, for a short while.
asio::awaitable<void> drain(beast::tcp_stream& stream) {
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    std::array<char, 16 * 1024> sink{};
    std::size_t dropped = 0;
    stream.expires_after(std::chrono::seconds(2));
    while (dropped < 4 * 1024 * 1024) {
        auto [ec, n] = co_await stream.async_read_some(asio::buffer(sink), kTuple);
        if (ec) {
            break;
        }
        dropped += n;
    }
}

// What a browser waits before it tries again after a 503 for want of room.
constexpr int kRetryAfterSeconds = 5;

// Read errors after which nobody waits for an answer: the client closed, reset or took too long.
bool clientWentAway(const beast::error_code& error) {
    return error == beast::error::timeout || error == http::error::end_of_stream ||
           error == asio::error::eof || error == asio::error::connection_reset ||
           error == asio::error::operation_aborted;
}

// Writes the response, or for HEAD its header alone: the header a GET would get, Content-Length
// included.
asio::awaitable<beast::error_code> writeResponse(beast::tcp_stream& stream, HttpResponse& response,
                                                 bool headerOnly) {
    if (headerOnly) {
        http::response_serializer<http::string_body> serializer(response);
        auto [error, written] = co_await http::async_write_header(stream, serializer, kTuple);
        co_return error;
    }
    auto [error, written] = co_await http::async_write(stream, response, kTuple);
    co_return error;
}

// The answer to a connection the server has no room for, written at once without waiting: a new
// socket's send buffer takes it whole.
void refuseAtOnce(tcp::socket& socket) {
    static const std::string reply = [] {
        const std::string body =
            "The garden has as many visitors as it can hold. Try again in a few seconds.\n";
        return "HTTP/1.1 503 Service Unavailable\r\nRetry-After: " + std::to_string(kRetryAfterSeconds) +
               "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }();
    beast::error_code ignored;
    socket.non_blocking(true, ignored);
    socket.write_some(asio::buffer(reply), ignored);
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    // Closing with unread input resets the connection, and the client may lose the answer: what
    // has already arrived is read and dropped, without waiting for more.
    std::array<char, 4096> sink{};
    for (int i = 0; i < 16; ++i) {
        socket.read_some(asio::buffer(sink), ignored);
        if (ignored) {
            break;
        }
    }
    socket.close(ignored);
}

}  // namespace

std::size_t descriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return 0;
    }
    return limit.rlim_cur;
}

std::size_t connectionCap(const ServerLimits& limits) {
    if (limits.bodyMemoryBytes < limits.bodyBytes) {
        throw std::invalid_argument("--max-body-memory (" + std::to_string(limits.bodyMemoryBytes) +
                                    " bytes) is smaller than --max-body (" +
                                    std::to_string(limits.bodyBytes) +
                                    " bytes), so no request with a full body could be read: raise "
                                    "--max-body-memory or lower --max-body");
    }
    const std::size_t descriptors = descriptorLimit();
    const std::size_t room = descriptors == 0 ? ServerLimits::kDefaultMaxConnections
                                              : (descriptors > ServerLimits::kReservedDescriptors + 1
                                                     ? descriptors - ServerLimits::kReservedDescriptors
                                                     : 1);
    if (limits.maxConnections == 0) {
        return std::min(room, ServerLimits::kDefaultMaxConnections);
    }
    if (limits.maxConnections > room) {
        throw std::invalid_argument("--max-connections " + std::to_string(limits.maxConnections) +
                                    " is more than the descriptor limit of " + std::to_string(descriptors) +
                                    " leaves room for (" + std::to_string(room) + ", keeping " +
                                    std::to_string(ServerLimits::kReservedDescriptors) +
                                    " for the database and the log): give at most " + std::to_string(room) +
                                    ", or raise the limit (ulimit -n) first");
    }
    return limits.maxConnections;
}

// A connection as the server keeps it: the stream, whether it is waiting for a request, and
// whether it was chosen to close to make room.
struct HttpServer::Connection {
    explicit Connection(tcp::socket socket) : stream(std::move(socket)) {}
    beast::tcp_stream stream;
    bool idle = false;         // touched on the connection's strand only
    bool closed = false;       // likewise; once set, the stream is closed
    bool lastRequest = false;  // likewise; chosen to make room: answers what it has, then closes
    // The rest under the server's connectionsMutex_.
    bool evicted = false;
    bool inIdleList = false;
    std::list<std::shared_ptr<Connection>>::iterator at;
    std::list<std::shared_ptr<Connection>>::iterator idleAt;
};

// Keeps a connection in the server's lists while its coroutine runs: it leaves them however the
// coroutine ends, so that shutdown never waits for a connection that is gone.
class HttpServer::Registration {
  public:
    Registration(HttpServer& server, Connection& connection) : server_(server), connection_(connection) {}
    ~Registration() {
        connection_.closed = true;
        server_.forget(connection_);
    }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

  private:
    HttpServer& server_;
    Connection& connection_;
};

// How reading one request went.
struct HttpServer::Reading {
    beast::error_code error;            // from the socket or the parser
    std::optional<FramingFault> fault;  // a header whose framing is refused; no body read
    bool overBudget = false;            // the body would not fit in the body budget; not read
    bool whole() const { return !error && !fault && !overBudget; }
};

// One request and its answer as the server writes, counts and logs them.
struct HttpServer::Exchange {
    HttpResponse response;
    std::string method = "-";
    std::string path = "-";
    std::string_view page = "other";
    bool headOnly = false;     // HEAD: the header alone goes out
    bool unreadInput = false;  // refused: the client may still be sending what the server did not read
};

// Bytes of the server-wide body budget held by one request until it has been answered.
class HttpServer::BodyReservation {
  public:
    explicit BodyReservation(HttpServer& server) : server_(server) {}
    ~BodyReservation() {
        if (bytes_ != 0) {
            const std::size_t left = server_.bodyBytesHeld_.fetch_sub(bytes_) - bytes_;
            server_.metrics_.setBodyBytesHeld(left);
        }
    }
    BodyReservation(const BodyReservation&) = delete;
    BodyReservation& operator=(const BodyReservation&) = delete;

    bool take(std::size_t bytes) {
        std::size_t held = server_.bodyBytesHeld_.load();
        do {
            if (bytes > server_.limits_.bodyMemoryBytes - std::min(held, server_.limits_.bodyMemoryBytes)) {
                return false;
            }
        } while (!server_.bodyBytesHeld_.compare_exchange_weak(held, held + bytes));
        bytes_ = bytes;
        server_.metrics_.setBodyBytesHeld(held + bytes);
        return true;
    }

  private:
    HttpServer& server_;
    std::size_t bytes_ = 0;
};

HttpServer::HttpServer(asio::io_context& io, const tcp::endpoint& listen, RequestHandler& handler,
                       ServerLimits limits, Metrics& metrics, RequestLog& log)
    : io_(io),
      acceptor_(asio::make_strand(io)),
      handler_(handler),
      limits_(limits),
      metrics_(metrics),
      log_(log),
      cap_(web::connectionCap(limits)) {
    metrics_.setConnectionCap(cap_);
    metrics_.setBodyBudget(limits_.bodyMemoryBytes);
    acceptor_.open(listen.protocol());
    acceptor_.set_option(asio::socket_base::reuse_address(true));
    acceptor_.bind(listen);
    acceptor_.listen(asio::socket_base::max_listen_connections);
}

HttpServer::~HttpServer() = default;

tcp::endpoint HttpServer::localEndpoint() const {
    return acceptor_.local_endpoint();
}

void HttpServer::start() {
    asio::co_spawn(acceptor_.get_executor(), acceptLoop(), asio::detached);
}

void HttpServer::shutdown() {
    if (stopping_.exchange(true)) {
        return;
    }
    // The acceptor lives on its own strand, where the accept loop runs: the close goes there too,
    // so that it never runs beside an async_accept on another I/O thread.
    asio::post(acceptor_.get_executor(), [this] {
        beast::error_code ignored;
        acceptor_.close(ignored);
    });
    const MutexLock lock(connectionsMutex_);
    for (const auto& connection : connections_) {
        asio::post(connection->stream.get_executor(), [connection] {
            if (!connection->closed && connection->idle) {
                connection->stream.cancel();
            }
        });
    }
}

std::size_t HttpServer::openConnections() {
    const MutexLock lock(connectionsMutex_);
    return connections_.size();
}

std::size_t HttpServer::idleConnections() {
    const MutexLock lock(connectionsMutex_);
    return idle_.size();
}

asio::awaitable<void> HttpServer::acceptLoop() {
    while (!stopping_) {
        auto [ec, accepted] = co_await acceptor_.async_accept(asio::make_strand(io_), kTuple);
        if (ec) {
            if (stopping_ || ec == asio::error::operation_aborted) {
                break;
            }
            // Out of descriptors and the like: wait a moment rather than spin.
            asio::steady_timer pause(acceptor_.get_executor(), std::chrono::milliseconds(50));
            co_await pause.async_wait(kTuple);
            continue;
        }
        tcp::socket socket(std::move(accepted));
        if (auto connection = admit(socket)) {
            auto executor = connection->stream.get_executor();
            asio::co_spawn(executor, serve(std::move(connection)), asio::detached);
        } else {
            refuseAtOnce(socket);
            metrics_.countRefusedConnection();
        }
    }
}

std::shared_ptr<HttpServer::Connection> HttpServer::admit(tcp::socket& socket) {
    std::shared_ptr<Connection> evicted;
    std::shared_ptr<Connection> connection;
    {
        const MutexLock lock(connectionsMutex_);
        if (admitted_ >= cap_) {
            if (idle_.empty()) {
                return nullptr;
            }
            evicted = idle_.front();
            idle_.pop_front();
            evicted->inIdleList = false;
            evicted->evicted = true;
            --admitted_;
        }
        connection = std::make_shared<Connection>(std::move(socket));
        connection->at = connections_.insert(connections_.end(), connection);
        ++admitted_;
    }
    metrics_.connectionOpened();
    if (evicted) {
        metrics_.countEviction();
        metrics_.connectionBusy();
        // If a request arrived meanwhile, the connection answers it and then closes.
        asio::post(evicted->stream.get_executor(), [evicted] {
            if (!evicted->closed && evicted->idle) {
                evicted->stream.cancel();
            }
        });
    }
    return connection;
}

void HttpServer::markIdle(const std::shared_ptr<Connection>& connection) {
    const MutexLock lock(connectionsMutex_);
    if (!connection->evicted && !connection->inIdleList) {
        connection->idleAt = idle_.insert(idle_.end(), connection);
        connection->inIdleList = true;
        metrics_.connectionIdle();
    }
}

bool HttpServer::markBusy(Connection& connection) {
    const MutexLock lock(connectionsMutex_);
    if (connection.inIdleList) {
        idle_.erase(connection.idleAt);
        connection.inIdleList = false;
        metrics_.connectionBusy();
    }
    return connection.evicted;
}

void HttpServer::forget(Connection& connection) {
    markBusy(connection);
    metrics_.connectionClosed();
    const MutexLock lock(connectionsMutex_);
    if (!connection.evicted) {
        --admitted_;
    }
    connections_.erase(connection.at);
}

asio::awaitable<void> HttpServer::serve(std::shared_ptr<Connection> connection) {
    beast::tcp_stream& stream = connection->stream;
    boost::system::error_code peerError;
    const Peer peer{stream.socket().remote_endpoint(peerError).address().to_string()};
    const Registration registration(*this, *connection);
    beast::flat_buffer buffer;

    while (!stopping_ && !connection->lastRequest) {
        if (buffer.size() == 0 && !co_await awaitRequest(connection, buffer)) {
            break;
        }
        Parser parser;
        BodyReservation reservation(*this);
        const Reading reading = co_await readRequest(stream, buffer, parser, reservation);
        if (clientWentAway(reading.error)) {
            break;  // nobody to answer
        }
        const auto started = SteadyClock::now();
        Exchange exchange = co_await answerRequest(reading, parser, peer);
        HttpResponse& response = exchange.response;
        if (stopping_ || connection->lastRequest) {
            response.keep_alive(false);
        }
        response.prepare_payload();
        stream.expires_after(limits_.requestTimeout);
        const beast::error_code writeError = co_await writeResponse(stream, response, exchange.headOnly);
        const auto took = SteadyClock::now() - started;
        metrics_.countRequest(exchange.page, response.result_int(), took);
        log_.request(exchange.method, exchange.path, response.result_int(), took);
        if (writeError || !response.keep_alive()) {
            if (!writeError && exchange.unreadInput) {
                co_await drain(stream);
            }
            break;
        }
    }

    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream.close();
}

asio::awaitable<bool> HttpServer::awaitRequest(const std::shared_ptr<Connection>& connection,
                                               beast::flat_buffer& buffer) {
    connection->idle = true;
    markIdle(connection);
    connection->stream.expires_after(limits_.idleTimeout);
    auto [error, n] = co_await connection->stream.async_read_some(buffer.prepare(4096), kTuple);
    connection->idle = false;
    connection->lastRequest = markBusy(*connection);
    if (error) {
        co_return false;
    }
    buffer.commit(n);
    co_return true;
}

asio::awaitable<HttpServer::Reading> HttpServer::readRequest(beast::tcp_stream& stream,
                                                             beast::flat_buffer& buffer, Parser& parser,
                                                             BodyReservation& reservation) {
    parser.header_limit(static_cast<std::uint32_t>(limits_.headerBytes));
    parser.body_limit(limits_.bodyBytes);
    stream.expires_after(limits_.requestTimeout);
    Reading reading;
    auto [headerError, headerBytes] = co_await http::async_read_header(stream, buffer, parser, kTuple);
    reading.error = headerError;
    if (reading.error) {
        co_return reading;
    }
    reading.fault = framingFault(parser.get());
    if (reading.fault || parser.is_done()) {
        co_return reading;
    }
    // The body's memory is taken from the server-wide budget before a byte of it is read: its
    // Content-Length, or for a chunked body the most a body may be.
    const auto length = parser.content_length();
    if (!reservation.take(length ? static_cast<std::size_t>(*length) : limits_.bodyBytes)) {
        metrics_.countBodyRefusal();
        reading.overBudget = true;
        co_return reading;
    }
    auto [bodyError, bodyBytes] = co_await http::async_read(stream, buffer, parser, kTuple);
    reading.error = bodyError;
    co_return reading;
}

asio::awaitable<HttpServer::Exchange> HttpServer::answerRequest(const Reading& reading, Parser& parser,
                                                                Peer peer) {
    if (!reading.whole()) {
        co_return refuseRequest(reading, parser);
    }
    HttpRequest request = parser.release();
    Exchange exchange;
    exchange.method = std::string(request.method_string());
    exchange.path = std::string(pathOf(request.target()));
    exchange.page = handler_.pageName(request);
    // HEAD runs the GET page, which changes nothing, and only its header goes out.
    exchange.headOnly = request.method() == http::verb::head;
    if (exchange.headOnly) {
        request.method(http::verb::get);
    }
    const bool keepAlive = request.keep_alive();
    exchange.response = co_await answer(std::move(request), std::move(peer));
    exchange.response.keep_alive(keepAlive && exchange.response.keep_alive() && !stopping_);
    co_return exchange;
}

asio::awaitable<HttpResponse> HttpServer::answer(HttpRequest request, Peer peer) {
    try {
        co_return co_await handler_.handle(std::move(request), std::move(peer));
    } catch (const std::exception& e) {
        // What went wrong may name files or the database: it goes to the log, not to the browser.
        const std::string id = newRequestId();
        log_.detail(id, std::string("the server could not answer: ") + e.what());
        co_return makeMessagePage(
            http::status::internal_server_error, "Server error",
            "The server could not answer. If it happens again, tell the operator request id " + id + ".");
    }
}

HttpServer::Exchange HttpServer::refuseRequest(const Reading& reading, const Parser& parser) const {
    Exchange exchange;
    if (reading.fault) {
        exchange.response = refusal(reading.fault->status, reading.fault->message);
    } else if (reading.overBudget) {
        exchange.response = refusal(http::status::service_unavailable,
                                    "The server is reading as many request bodies as it can hold. Send the "
                                    "request again in a few seconds.");
        exchange.response.set(http::field::retry_after, std::to_string(kRetryAfterSeconds));
    } else if (reading.error == http::error::body_limit) {
        exchange.response =
            refusal(http::status::payload_too_large,
                    "The request body is larger than " + std::to_string(limits_.bodyBytes) + " bytes.");
    } else if (reading.error == http::error::header_limit) {
        exchange.response =
            refusal(http::status::request_header_fields_too_large,
                    "The request header is larger than " + std::to_string(limits_.headerBytes) + " bytes.");
    } else {
        exchange.response = refusal(http::status::bad_request,
                                    "The request is not valid HTTP/1.1: " + reading.error.message());
    }
    exchange.unreadInput = true;
    if (parser.is_header_done()) {
        const HttpRequest& request = parser.get();
        exchange.method = std::string(request.method_string());
        exchange.path = std::string(pathOf(request.target()));
        exchange.page = handler_.pageName(request);
        exchange.headOnly = request.method() == http::verb::head;
    }
    return exchange;
}

}  // namespace garden::web
