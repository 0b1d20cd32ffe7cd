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

std::string lowerCase(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    });
    return out;
}

// The transfer codings named by all the Transfer-Encoding fields, in order, in lower case.
std::vector<std::string> transferCodings(const HttpRequest& request) {
    std::vector<std::string> codings;
    const auto [first, last] = request.equal_range(http::field::transfer_encoding);
    for (auto field = first; field != last; ++field) {
        const std::string_view value = field->value();
        std::size_t at = 0;
        while (at <= value.size()) {
            const std::size_t comma = std::min(value.find(',', at), value.size());
            std::string_view element = value.substr(at, comma - at);
            while (!element.empty() && (element.front() == ' ' || element.front() == '\t')) {
                element.remove_prefix(1);
            }
            while (!element.empty() && (element.back() == ' ' || element.back() == '\t')) {
                element.remove_suffix(1);
            }
            if (!element.empty()) {
                codings.push_back(lowerCase(element));
            }
            at = comma + 1;
        }
    }
    return codings;
}

struct Refusal {
    http::status status;
    std::string message;
};

// HTTP/1.1's rules for where a request ends (RFC 9112 section 6). A request that two readers
// could split differently is refused and its connection closed, so that nothing hidden in its
// body runs as a request of its own.
std::optional<Refusal> framingFault(const HttpRequest& request) {
    const auto hosts = request.count(http::field::host);
    if (hosts > 1) {
        return Refusal{http::status::bad_request,
                       "The request has more than one Host field: send exactly one."};
    }
    if (hosts == 0 && request.version() >= 11) {
        return Refusal{http::status::bad_request,
                       "The request has no Host field: HTTP/1.1 needs one naming the server."};
    }
    if (request.count(http::field::transfer_encoding) == 0) {
        return std::nullopt;
    }
    if (request.version() < 11) {
        return Refusal{http::status::bad_request,
                       "Transfer-Encoding is not part of HTTP/1.0: send the body with Content-Length."};
    }
    if (request.count(http::field::content_length) != 0) {
        return Refusal{http::status::bad_request,
                       "The request has both Transfer-Encoding and Content-Length: send only one of them."};
    }
    const std::vector<std::string> codings = transferCodings(request);
    if (codings.empty() || codings.back() != "chunked" ||
        std::count(codings.begin(), codings.end(), "chunked") != 1) {
        return Refusal{http::status::bad_request,
                       "The request's Transfer-Encoding does not end in a single chunked coding, so its "
                       "length is unknown: send the body with Content-Length or as chunked alone."};
    }
    if (codings.size() != 1) {
        return Refusal{http::status::not_implemented,
                       "This server understands no transfer coding but chunked: send the body unencoded, "
                       "with Content-Length or as chunked alone."};
    }
    return std::nullopt;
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
    bool idle = false;    // touched on the connection's strand only
    bool closed = false;  // likewise; once set, the stream is closed
    // The rest under the server's connectionsMutex_.
    bool evicted = false;
    bool inIdleList = false;
    std::list<std::shared_ptr<Connection>>::iterator at;
    std::list<std::shared_ptr<Connection>>::iterator idleAt;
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
    const std::lock_guard lock(connectionsMutex_);
    for (const auto& connection : connections_) {
        asio::post(connection->stream.get_executor(), [connection] {
            if (!connection->closed && connection->idle) {
                connection->stream.cancel();
            }
        });
    }
}

std::size_t HttpServer::openConnections() {
    const std::lock_guard lock(connectionsMutex_);
    return connections_.size();
}

std::size_t HttpServer::idleConnections() {
    const std::lock_guard lock(connectionsMutex_);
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
        const std::lock_guard lock(connectionsMutex_);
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
    const std::lock_guard lock(connectionsMutex_);
    if (!connection->evicted && !connection->inIdleList) {
        connection->idleAt = idle_.insert(idle_.end(), connection);
        connection->inIdleList = true;
        metrics_.connectionIdle();
    }
}

bool HttpServer::markBusy(Connection& connection) {
    const std::lock_guard lock(connectionsMutex_);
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
    const std::lock_guard lock(connectionsMutex_);
    if (!connection.evicted) {
        --admitted_;
    }
    connections_.erase(connection.at);
}

asio::awaitable<HttpResponse> HttpServer::answer(HttpRequest& request) {
    try {
        co_return co_await handler_.handle(std::move(request));
    } catch (const std::exception& e) {
        // What went wrong may name files or the database: it goes to the log, not to the browser.
        const std::string id = newRequestId();
        log_.detail(id, std::string("the server could not answer: ") + e.what());
        co_return makeMessagePage(
            http::status::internal_server_error, "Server error",
            "The server could not answer. If it happens again, tell the operator request id " + id + ".");
    }
}

asio::awaitable<void> HttpServer::serve(std::shared_ptr<Connection> connection) {
    beast::tcp_stream& stream = connection->stream;
    boost::system::error_code peerError;
    const std::string clientAddress = stream.socket().remote_endpoint(peerError).address().to_string();
    // The connection leaves the lists however the coroutine ends, so that shutdown never waits
    // for a connection that is gone.
    struct Registration {
        HttpServer& server;
        Connection& connection;
        Registration(HttpServer& s, Connection& c) : server(s), connection(c) {}
        ~Registration() {
            connection.closed = true;
            server.forget(connection);
        }
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
    } registration(*this, *connection);
    beast::flat_buffer buffer;
    bool lastRequest = false;  // chosen to make room: answers what it has, then closes

    while (!stopping_ && !lastRequest) {
        if (buffer.size() == 0) {
            // Waiting for the next request of a keep-alive connection.
            connection->idle = true;
            markIdle(connection);
            stream.expires_after(limits_.idleTimeout);
            auto [ec, n] = co_await stream.async_read_some(buffer.prepare(4096), kTuple);
            connection->idle = false;
            lastRequest = markBusy(*connection);
            if (ec) {
                break;
            }
            buffer.commit(n);
        }

        http::request_parser<http::string_body> parser;
        parser.header_limit(static_cast<std::uint32_t>(limits_.headerBytes));
        parser.body_limit(limits_.bodyBytes);
        stream.expires_after(limits_.requestTimeout);
        auto [readError, headerBytes] = co_await http::async_read_header(stream, buffer, parser, kTuple);
        std::optional<Refusal> refused;
        BodyReservation reservation(*this);
        if (!readError) {
            refused = framingFault(parser.get());
        }
        if (!readError && !refused && !parser.is_done()) {
            // The body's memory is taken from the server-wide budget before a byte of it is read:
            // its Content-Length, or for a chunked body the most a body may be.
            const auto length = parser.content_length();
            if (!reservation.take(length ? static_cast<std::size_t>(*length) : limits_.bodyBytes)) {
                metrics_.countBodyRefusal();
                refused = Refusal{http::status::service_unavailable,
                                  "The server is reading as many request bodies as it can hold. Send the "
                                  "request again in a few seconds."};
            } else {
                auto [bodyError, bodyBytes] = co_await http::async_read(stream, buffer, parser, kTuple);
                readError = bodyError;
            }
        }
        const auto started = SteadyClock::now();

        HttpResponse response;
        bool unreadInput = false;  // a refused request may leave bytes the client is still sending
        bool headOnly = false;
        std::string method = "-";
        std::string path = "-";
        std::string_view page = "other";
        if (readError || refused) {
            unreadInput = true;
            if (parser.is_header_done()) {
                method = std::string(parser.get().method_string());
                path = std::string(pathOf(parser.get().target()));
                page = handler_.pageName(parser.get());
                headOnly = parser.get().method() == http::verb::head;
            }
        }
        if (refused) {
            response = refusal(refused->status, refused->message);
            if (refused->status == http::status::service_unavailable) {
                response.set(http::field::retry_after, std::to_string(kRetryAfterSeconds));
            }
        } else if (readError == http::error::body_limit) {
            response =
                refusal(http::status::payload_too_large,
                        "The request body is larger than " + std::to_string(limits_.bodyBytes) + " bytes.");
        } else if (readError == http::error::header_limit) {
            response = refusal(
                http::status::request_header_fields_too_large,
                "The request header is larger than " + std::to_string(limits_.headerBytes) + " bytes.");
        } else if (readError == beast::error::timeout || readError == http::error::end_of_stream ||
                   readError == asio::error::eof || readError == asio::error::connection_reset ||
                   readError == asio::error::operation_aborted) {
            break;  // the client went away or took too long: nobody to answer
        } else if (readError) {
            response = refusal(http::status::bad_request,
                               "The request is not valid HTTP/1.1: " + readError.message());
        } else {
            HttpRequest request = parser.release();
            headOnly = request.method() == http::verb::head;
            method = std::string(request.method_string());
            path = std::string(pathOf(request.target()));
            page = handler_.pageName(request);
            const bool keepAlive = request.keep_alive();
            request.set(kClientAddressField, clientAddress);  // replaces any the client sent
            response = co_await answer(request);
            response.keep_alive(keepAlive && response.keep_alive() && !stopping_);
        }
        if (stopping_ || lastRequest) {
            response.keep_alive(false);
        }
        response.prepare_payload();
        const unsigned status = response.result_int();
        const bool keepAlive = response.keep_alive();

        stream.expires_after(limits_.requestTimeout);
        beast::error_code writeError;
        if (headOnly) {
            // The header a GET would get, Content-Length included, and no body.
            http::response_serializer<http::string_body> serializer(response);
            auto [error, written] = co_await http::async_write_header(stream, serializer, kTuple);
            writeError = error;
        } else {
            auto [error, written] = co_await http::async_write(stream, response, kTuple);
            writeError = error;
        }
        const auto took = SteadyClock::now() - started;
        metrics_.countRequest(page, status, took);
        log_.request(method, path, status, took);
        if (writeError || !keepAlive) {
            if (!writeError && unreadInput) {
                co_await drain(stream);
            }
            break;
        }
    }

    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream.close();
}

}  // namespace garden::web
