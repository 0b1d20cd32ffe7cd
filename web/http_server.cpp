#include "web/http_server.h"

#include "web/request_id.h"

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <exception>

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

}  // namespace

// What shutdown needs to know of a connection: whether it is waiting for a request, and how to
// wake it.
struct HttpServer::Connection {
    explicit Connection(beast::tcp_stream& s) : stream(s) {}
    beast::tcp_stream& stream;
    bool idle = false;    // touched on the connection's strand only
    bool closed = false;  // likewise; once set, the stream is gone
};

HttpServer::HttpServer(asio::io_context& io, const tcp::endpoint& listen, RequestHandler& handler,
                       ServerLimits limits, Metrics& metrics, RequestLog& log)
    : io_(io),
      acceptor_(asio::make_strand(io)),
      handler_(handler),
      limits_(limits),
      metrics_(metrics),
      log_(log) {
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

asio::awaitable<void> HttpServer::acceptLoop() {
    while (!stopping_) {
        auto [ec, socket] = co_await acceptor_.async_accept(asio::make_strand(io_), kTuple);
        if (ec) {
            if (stopping_ || ec == asio::error::operation_aborted) {
                break;
            }
            // Out of descriptors and the like: wait a moment rather than spin.
            asio::steady_timer pause(acceptor_.get_executor(), std::chrono::milliseconds(50));
            co_await pause.async_wait(kTuple);
            continue;
        }
        auto executor = socket.get_executor();
        asio::co_spawn(executor, serve(std::move(socket)), asio::detached);
    }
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

asio::awaitable<void> HttpServer::serve(tcp::socket socket) {
    boost::system::error_code peerError;
    const std::string clientAddress = socket.remote_endpoint(peerError).address().to_string();
    beast::tcp_stream stream(std::move(socket));
    auto connection = std::make_shared<Connection>(stream);
    // The connection leaves the list however the coroutine ends, so that shutdown never waits
    // for a connection that is gone. Declared after the stream, it goes before the stream does.
    struct Registration {
        HttpServer& server;
        std::shared_ptr<Connection> connection;
        std::list<std::shared_ptr<Connection>>::iterator at;
        Registration(HttpServer& s, std::shared_ptr<Connection> c) : server(s), connection(std::move(c)) {
            const std::lock_guard lock(server.connectionsMutex_);
            at = server.connections_.insert(server.connections_.end(), connection);
            server.metrics_.connectionOpened();
        }
        ~Registration() {
            connection->closed = true;
            server.metrics_.connectionClosed();
            const std::lock_guard lock(server.connectionsMutex_);
            server.connections_.erase(at);
        }
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
    } registration(*this, connection);
    beast::flat_buffer buffer;

    while (!stopping_) {
        if (buffer.size() == 0) {
            // Waiting for the next request of a keep-alive connection.
            connection->idle = true;
            stream.expires_after(limits_.idleTimeout);
            auto [ec, n] = co_await stream.async_read_some(buffer.prepare(4096), kTuple);
            connection->idle = false;
            if (ec) {
                break;
            }
            buffer.commit(n);
        }

        http::request_parser<http::string_body> parser;
        parser.header_limit(static_cast<std::uint32_t>(limits_.headerBytes));
        parser.body_limit(limits_.bodyBytes);
        stream.expires_after(limits_.requestTimeout);
        auto [readError, readBytes] = co_await http::async_read(stream, buffer, parser, kTuple);
        const auto started = SteadyClock::now();

        HttpResponse response;
        bool unreadInput = false;  // a refused request may leave bytes the client is still sending
        std::string method = "-";
        std::string path = "-";
        std::string_view page = "other";
        if (readError) {
            unreadInput = true;
            if (parser.is_header_done()) {
                method = std::string(parser.get().method_string());
                path = std::string(pathOf(parser.get().target()));
                page = handler_.pageName(parser.get());
            }
        }
        if (readError == http::error::body_limit) {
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
            method = std::string(request.method_string());
            path = std::string(pathOf(request.target()));
            page = handler_.pageName(request);
            const bool keepAlive = request.keep_alive();
            request.set(kClientAddressField, clientAddress);  // replaces any the client sent
            response = co_await answer(request);
            response.keep_alive(keepAlive && response.keep_alive() && !stopping_);
        }
        if (stopping_) {
            response.keep_alive(false);
        }
        response.prepare_payload();
        const unsigned status = response.result_int();
        const bool keepAlive = response.keep_alive();

        stream.expires_after(limits_.requestTimeout);
        auto [writeError, written] = co_await http::async_write(stream, response, kTuple);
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
