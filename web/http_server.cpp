#include "web/http_server.h"

#include "web/message_page.h"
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
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http/serializer.hpp>
#include <cstdint>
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

// The bytes of a header's fields as sent, less the line ends.
std::size_t fieldBytes(const HttpRequest& request) {
    std::size_t bytes = 0;
    for (const auto& field : request) {
        bytes += field.name_string().size() + 2 + field.value().size();
    }
    return bytes;
}

FramingFault chunkLineFault(std::size_t most) {
    return FramingFault{http::status::bad_request,
                        "A chunk's size line with its extensions, or the trailer after the last chunk, is "
                        "longer than " +
                            std::to_string(most) +
                            " bytes: send chunk sizes without long extensions, and a short trailer."};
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

std::size_t connectionCapOfAddress(const ServerLimits& limits, std::size_t cap) {
    if (limits.maxConnectionsPerAddress == 0) {
        return std::max<std::size_t>(cap / 4, 1);
    }
    return std::min(limits.maxConnectionsPerAddress, cap);
}

std::size_t bodyShareOfAddress(const ServerLimits& limits) {
    if (limits.bodyMemoryPerAddress == 0) {
        return std::min(limits.bodyMemoryBytes, std::max(limits.bodyMemoryBytes / 8, limits.bodyBytes));
    }
    if (limits.bodyMemoryPerAddress < limits.bodyBytes) {
        throw std::invalid_argument(
            "--max-body-memory-per-address (" + std::to_string(limits.bodyMemoryPerAddress) +
            " bytes) is smaller than --max-body (" + std::to_string(limits.bodyBytes) +
            " bytes), so no client could send a full body: raise it, or give 0 "
            "for an eighth of --max-body-memory");
    }
    return std::min(limits.bodyMemoryPerAddress, limits.bodyMemoryBytes);
}

// A connection as the server keeps it: the stream, whether it is waiting for a request or reading
// one, and whether it was chosen to close to make room.
struct HttpServer::Connection {
    Connection(tcp::socket socket, std::string from) : stream(std::move(socket)), address(std::move(from)) {}
    beast::tcp_stream stream;
    const std::string address;  // the client's, as text
    bool idle = false;          // touched on the connection's strand only
    bool arriving = false;      // likewise: a request is being read
    bool closed = false;        // likewise; once set, the stream is closed
    bool lastRequest = false;   // likewise; chosen to make room: answers what it has, then closes
    // Bytes of the request arriving now; written on the strand, read by whoever looks for room.
    std::atomic<std::size_t> bytesArrived{0};
    // The rest under the server's connectionsMutex_.
    bool evicted = false;
    bool evictedArriving = false;  // evicted while its request was arriving: it closes unanswered
    bool inIdleList = false;
    bool inArrivingList = false;
    SteadyClock::time_point waitingSince;  // idle since, or arriving since
    std::size_t bodyBytes = 0;             // of the body budget
    std::list<std::shared_ptr<Connection>>::iterator at;
    std::list<std::shared_ptr<Connection>>::iterator idleAt;
    std::list<std::shared_ptr<Connection>>::iterator arrivingAt;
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
    std::optional<FramingFault> fault;  // a header or chunk line refused; the rest not read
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
    Language language = kDefaultLanguage;  // of the request's pages: a message page is sent in it
};

// Bytes of the server-wide body budget held by one request until it has been answered (or until
// the server closes its connection to make room).
class HttpServer::BodyReservation {
  public:
    BodyReservation(HttpServer& server, Connection& connection) : server_(server), connection_(connection) {}
    ~BodyReservation() { server_.releaseBody(connection_); }
    BodyReservation(const BodyReservation&) = delete;
    BodyReservation& operator=(const BodyReservation&) = delete;

    bool take(std::size_t bytes) { return server_.reserveBody(connection_, bytes); }

  private:
    HttpServer& server_;
    Connection& connection_;
};

HttpServer::HttpServer(asio::io_context& io, const tcp::endpoint& listen, RequestHandler& handler,
                       ServerLimits limits, Metrics& metrics, RequestLog& log)
    : io_(io),
      acceptor_(asio::make_strand(io)),
      handler_(handler),
      limits_(limits),
      metrics_(metrics),
      log_(log),
      cap_(web::connectionCap(limits)),
      addressCap_(web::connectionCapOfAddress(limits, cap_)),
      bodyShare_(web::bodyShareOfAddress(limits)) {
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
    beast::error_code peerError;
    std::string address = socket.remote_endpoint(peerError).address().to_string();
    std::vector<std::shared_ptr<Connection>> evicted;
    std::shared_ptr<Connection> connection;
    {
        const MutexLock lock(connectionsMutex_);
        const auto now = SteadyClock::now();
        const auto use = addresses_.find(address);
        if (use != addresses_.end() && use->second.connections >= addressCap_) {
            auto room = victim(&address, false, nullptr, now);
            if (!room) {
                return nullptr;
            }
            evict(room);
            evicted.push_back(std::move(room));
        }
        if (admitted_ >= cap_) {
            auto room = victim(nullptr, false, nullptr, now);
            if (!room) {
                wakeToClose(evicted);
                return nullptr;
            }
            evict(room);
            evicted.push_back(std::move(room));
        }
        connection = std::make_shared<Connection>(std::move(socket), address);
        connection->at = connections_.insert(connections_.end(), connection);
        ++admitted_;
        ++addresses_[address].connections;
    }
    metrics_.connectionOpened();
    wakeToClose(evicted);
    return connection;
}

bool HttpServer::arrivesSlowly(const Connection& connection, SteadyClock::time_point now) const {
    if (limits_.minRequestRate == 0 || !connection.inArrivingList) {
        return false;
    }
    // Counted over at least a second: a request that has just begun and has sent less than a
    // second's worth is slow, but it is the newest, and the oldest slow one goes first.
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(now - connection.waitingSince);
    const auto counted = static_cast<std::size_t>(std::max<std::int64_t>(took.count(), 1000));
    const std::size_t bytes = connection.bytesArrived.load(std::memory_order_relaxed);
    return bytes * 1000 < limits_.minRequestRate * counted;
}

std::shared_ptr<HttpServer::Connection> HttpServer::victim(const std::string* address, bool holdingBody,
                                                           const Connection* spare,
                                                           SteadyClock::time_point now) {
    auto ofAddress = [address](const std::shared_ptr<Connection>& c) {
        return address == nullptr || c->address == *address;
    };
    std::shared_ptr<Connection> idle;
    if (!holdingBody) {
        const auto it = std::find_if(idle_.begin(), idle_.end(), ofAddress);
        if (it != idle_.end()) {
            idle = *it;
        }
    }
    std::shared_ptr<Connection> slow;
    for (const auto& c : arriving_) {
        if (idle && c->waitingSince >= idle->waitingSince) {
            break;  // the idle one waited longer
        }
        if (c.get() != spare && ofAddress(c) && (!holdingBody || c->bodyBytes != 0) &&
            arrivesSlowly(*c, now)) {
            slow = c;
            break;
        }
    }
    return slow ? slow : idle;
}

void HttpServer::evict(const std::shared_ptr<Connection>& connection) {
    if (connection->inIdleList) {
        idle_.erase(connection->idleAt);
        connection->inIdleList = false;
        metrics_.connectionBusy();
    }
    if (connection->inArrivingList) {
        arriving_.erase(connection->arrivingAt);
        connection->inArrivingList = false;
        connection->evictedArriving = true;
    }
    giveBackBody(*connection);
    connection->evicted = true;
    --admitted_;
    const auto use = addresses_.find(connection->address);
    if (use != addresses_.end()) {
        --use->second.connections;
        if (use->second.connections == 0 && use->second.bodyBytes == 0) {
            addresses_.erase(use);
        }
    }
}

void HttpServer::wakeToClose(const std::vector<std::shared_ptr<Connection>>& evicted) {
    for (const auto& connection : evicted) {
        metrics_.countEviction();
        // An idle connection that got a request meanwhile answers it and then closes; one whose
        // request was arriving closes at once.
        asio::post(connection->stream.get_executor(), [connection] {
            if (!connection->closed && (connection->idle || connection->arriving)) {
                connection->stream.cancel();
            }
        });
    }
}

void HttpServer::giveBackBody(Connection& connection) {
    if (connection.bodyBytes == 0) {
        return;
    }
    bodyBytesHeld_ -= connection.bodyBytes;
    const auto use = addresses_.find(connection.address);
    if (use != addresses_.end()) {
        use->second.bodyBytes -= connection.bodyBytes;
        if (use->second.connections == 0 && use->second.bodyBytes == 0) {
            addresses_.erase(use);
        }
    }
    connection.bodyBytes = 0;
    metrics_.setBodyBytesHeld(bodyBytesHeld_);
}

bool HttpServer::reserveBody(Connection& connection, std::size_t bytes) {
    std::vector<std::shared_ptr<Connection>> evicted;
    bool taken = false;
    {
        const MutexLock lock(connectionsMutex_);
        const auto now = SteadyClock::now();
        for (;;) {
            const std::size_t own = addresses_[connection.address].bodyBytes;
            const bool overShare = bytes > bodyShare_ - std::min(own, bodyShare_);
            const bool overAll =
                bytes > limits_.bodyMemoryBytes - std::min(bodyBytesHeld_, limits_.bodyMemoryBytes);
            if (!overShare && !overAll) {
                taken = true;
                break;
            }
            auto room = victim(overShare ? &connection.address : nullptr, true, &connection, now);
            if (!room) {
                break;
            }
            evict(room);
            evicted.push_back(std::move(room));
        }
        if (taken) {
            connection.bodyBytes += bytes;
            bodyBytesHeld_ += bytes;
            addresses_[connection.address].bodyBytes += bytes;
            metrics_.setBodyBytesHeld(bodyBytesHeld_);
        }
    }
    wakeToClose(evicted);
    return taken;
}

void HttpServer::releaseBody(Connection& connection) {
    const MutexLock lock(connectionsMutex_);
    giveBackBody(connection);
}

void HttpServer::markIdle(const std::shared_ptr<Connection>& connection) {
    const MutexLock lock(connectionsMutex_);
    if (!connection->evicted && !connection->inIdleList) {
        connection->idleAt = idle_.insert(idle_.end(), connection);
        connection->inIdleList = true;
        connection->waitingSince = SteadyClock::now();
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

HttpServer::SteadyClock::time_point HttpServer::startArriving(const std::shared_ptr<Connection>& connection) {
    const auto now = SteadyClock::now();
    connection->arriving = true;
    const MutexLock lock(connectionsMutex_);
    if (!connection->evicted && !connection->inArrivingList) {
        connection->arrivingAt = arriving_.insert(arriving_.end(), connection);
        connection->inArrivingList = true;
        connection->waitingSince = now;
    }
    return now;
}

bool HttpServer::stopArriving(Connection& connection) {
    connection.arriving = false;
    const MutexLock lock(connectionsMutex_);
    if (connection.inArrivingList) {
        arriving_.erase(connection.arrivingAt);
        connection.inArrivingList = false;
    }
    // One evicted while idle whose request came meanwhile is answered, then closes.
    return connection.evictedArriving;
}

void HttpServer::forget(Connection& connection) {
    markBusy(connection);
    stopArriving(connection);
    metrics_.connectionClosed();
    const MutexLock lock(connectionsMutex_);
    giveBackBody(connection);
    if (!connection.evicted) {
        --admitted_;
        const auto use = addresses_.find(connection.address);
        if (use != addresses_.end()) {
            --use->second.connections;
            if (use->second.connections == 0 && use->second.bodyBytes == 0) {
                addresses_.erase(use);
            }
        }
    }
    connections_.erase(connection.at);
}

asio::awaitable<void> HttpServer::serve(std::shared_ptr<Connection> connection) {
    beast::tcp_stream& stream = connection->stream;
    const Peer peer{connection->address};
    const Registration registration(*this, *connection);
    beast::flat_buffer buffer;

    while (!stopping_ && !connection->lastRequest) {
        if (buffer.size() == 0 && !co_await awaitRequest(connection, buffer)) {
            break;
        }
        Parser parser;
        BodyReservation reservation(*this, *connection);
        const Reading reading = co_await readRequest(connection, buffer, parser, reservation);
        if (clientWentAway(reading.error)) {
            break;  // nobody to answer
        }
        const auto started = SteadyClock::now();
        Exchange exchange = co_await answerRequest(reading, parser, peer);
        HttpResponse& response = exchange.response;
        // Every answer names its request: the id a page that failed shows, or a new one.
        if (response.find("X-Request-Id") == response.end()) {
            response.set("X-Request-Id", newRequestId());
        }
        const std::string requestId(response["X-Request-Id"]);
        localizeMessagePage(response, exchange.language);
        if (stopping_ || connection->lastRequest) {
            response.keep_alive(false);
        }
        response.prepare_payload();
        stream.expires_after(limits_.requestTimeout);
        const beast::error_code writeError = co_await writeResponse(stream, response, exchange.headOnly);
        const auto took = SteadyClock::now() - started;
        metrics_.countRequest(exchange.page, response.result_int(), took);
        log_.request({.method = exchange.method,
                      .path = exchange.path,
                      .status = response.result_int(),
                      .took = took,
                      .client = peer.address,
                      .requestId = requestId});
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

asio::awaitable<HttpServer::Reading> HttpServer::readRequest(const std::shared_ptr<Connection>& connection,
                                                             beast::flat_buffer& buffer, Parser& parser,
                                                             BodyReservation& reservation) {
    parser.header_limit(static_cast<std::uint32_t>(limits_.headerBytes));
    parser.body_limit(limits_.bodyBytes);
    // A chunk's extensions are held whole before the parser hands them over: a long run of them
    // is refused, whether it came in one read or in many (receive caps what is still unparsed).
    // The parser parses nothing after this call returns, so it never calls the check once gone.
    bool longExtensions = false;
    auto chunkHeader = [this, &longExtensions](std::uint64_t, std::string_view extensions,
                                               beast::error_code& error) {
        if (extensions.size() > limits_.chunkLineBytes) {
            longExtensions = true;
            error = http::error::bad_chunk_extension;
        }
    };
    parser.on_chunk_header(chunkHeader);
    Reading reading;
    const auto started = startArriving(connection);
    connection->bytesArrived.store(buffer.size(), std::memory_order_relaxed);
    // 1. The header, within the request's time and rate; then the rules on its framing, its
    //    fields and its target.
    co_await receive(*connection, buffer, parser, false, started, reading);
    if (reading.whole()) {
        HttpRequest& request = parser.get();
        reading.fault = framingFault(request);
        if (!reading.fault) {
            reading.fault = fieldCountFault(request, limits_.headerFields);
        }
        if (!reading.fault) {
            reading.fault = takeOriginForm(request);
        }
        const Expectation expectation = expectationOf(request);
        if (!reading.fault && expectation == Expectation::unknown) {
            reading.fault = FramingFault{http::status::expectation_failed,
                                         "The server meets no expectation but 100-continue: send the "
                                         "request without its Expect field."};
        }
        // 2. The body's memory is taken from the budget before a byte of it is read: its
        //    Content-Length, or for a chunked body the most a body may be.
        if (!reading.fault && !parser.is_done()) {
            const auto length = parser.content_length();
            if (!reservation.take(length ? static_cast<std::size_t>(*length) : limits_.bodyBytes)) {
                metrics_.countBodyRefusal();
                reading.overBudget = true;
            } else {
                // 3. A client that waits for leave to send its body gets it now.
                if (expectation == Expectation::interimReply) {
                    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
                    connection->stream.expires_after(limits_.requestTimeout);
                    auto [writeError, written] =
                        co_await asio::async_write(connection->stream, asio::buffer(kContinue), kTuple);
                    reading.error = writeError;
                }
                // 4. The body, with its trailer, whose fields count with the header's.
                const std::size_t headerFieldBytes = fieldBytes(parser.get());
                if (reading.whole()) {
                    co_await receive(*connection, buffer, parser, true, started, reading);
                }
                if (longExtensions || (reading.whole() && fieldBytes(parser.get()) - headerFieldBytes >
                                                              limits_.chunkLineBytes)) {
                    reading.error = {};
                    reading.fault = chunkLineFault(limits_.chunkLineBytes);
                }
                if (reading.whole()) {
                    reading.fault = fieldCountFault(parser.get(), limits_.headerFields);
                }
            }
        }
    }
    if (stopArriving(*connection) && !reading.error) {
        reading.error = asio::error::operation_aborted;  // closed to make room: no answer
    }
    co_return reading;
}

asio::awaitable<void> HttpServer::receive(Connection& connection, beast::flat_buffer& buffer, Parser& parser,
                                          bool wholeMessage, SteadyClock::time_point started,
                                          Reading& reading) {
    auto done = [&] { return wholeMessage ? parser.is_done() : parser.is_header_done(); };
    beast::tcp_stream& stream = connection.stream;
    std::size_t bytes = connection.bytesArrived.load(std::memory_order_relaxed);
    while (!done()) {
        if (buffer.size() != 0) {
            beast::error_code error;
            const std::size_t used = parser.put(buffer.data(), error);
            buffer.consume(used);
            if (error && error != http::error::need_more) {
                reading.error = error;
                co_return;
            }
            if (!error && used != 0) {
                continue;
            }
            // What the parser keeps unparsed in a chunked body is a chunk line or the trailer:
            // it may not grow past the cap.
            if (parser.is_header_done() && parser.chunked() && buffer.size() > limits_.chunkLineBytes) {
                reading.fault = chunkLineFault(limits_.chunkLineBytes);
                co_return;
            }
        }
        // The request must arrive whole within its time, and once the grace has passed at the
        // minimum rate on average: the next bytes are due when the rate would fall below it.
        auto deadline = started + limits_.requestTimeout;
        if (limits_.minRequestRate != 0) {
            const auto due =
                started + limits_.requestGrace +
                std::chrono::milliseconds(static_cast<std::int64_t>(bytes * 1000 / limits_.minRequestRate));
            deadline = std::min(deadline, std::chrono::time_point_cast<SteadyClock::duration>(due));
        }
        stream.expires_at(deadline);
        auto [error, n] = co_await stream.async_read_some(buffer.prepare(16 * 1024), kTuple);
        buffer.commit(n);
        bytes += n;
        connection.bytesArrived.store(bytes, std::memory_order_relaxed);
        if (error == asio::error::eof) {
            if (!parser.got_some()) {
                reading.error = http::error::end_of_stream;
                co_return;
            }
            parser.put_eof(reading.error);
            if (!reading.error && !done()) {
                reading.error = http::error::partial_message;
            }
            co_return;
        }
        if (error) {
            reading.error = error;
            co_return;
        }
    }
}

asio::awaitable<HttpServer::Exchange> HttpServer::answerRequest(const Reading& reading, Parser& parser,
                                                                Peer peer) {
    if (!reading.whole()) {
        co_return refuseRequest(reading, parser);
    }
    HttpRequest request = parser.release();
    Exchange exchange;
    exchange.language = requestLanguage(request);
    exchange.method = std::string(request.method_string());
    exchange.path = std::string(pathOf(request.target()));
    if (asksAboutTheServer(request)) {
        // OPTIONS for the server as a whole: the methods its pages take, and nothing else.
        exchange.response = HttpResponse{http::status::ok, request.version()};
        exchange.response.set(http::field::allow, "GET, HEAD, POST, OPTIONS");
        exchange.response.keep_alive(request.keep_alive() && !stopping_);
        co_return exchange;
    }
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
        HttpResponse page = makeMessagePage(
            http::status::internal_server_error, "Server error",
            "The server could not answer. If it happens again, tell the operator request id " + id + ".");
        page.set("X-Request-Id", id);
        co_return page;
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
    // The fields read so far, a whole header or not (a body over the limit stops the parser at the
    // end of its header, before the header counts as done).
    exchange.language = requestLanguage(parser.get());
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
