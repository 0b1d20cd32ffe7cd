/*
 * Starts a garden web host on a loopback port in a background thread against a test database and
 * gives tests ways to reach it: an HttpClient speaking HTTP/1.1 over one kept connection, a
 * RawConnection for arbitrary bytes and for seeing when the host closes, helpers that sign up a
 * player and take the session cookie, and makeUnreadable for spoiling SQLite files. The host logs
 * to a temporary file that log() reads back whole.
 */
#include "tests/support/test_host.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <filesystem>
#include <stdexcept>

namespace garden::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

TestHost::TestHost(web::ServeOptions options) : TestHost(std::move(options), "") {}

// An empty connection string means the host uses this object's own test database.
TestHost::TestHost(web::ServeOptions options, const std::string& connectionString) {
    options.connectionString = connectionString.empty() ? database_.connectionString() : connectionString;
    // Port 0 lets the system pick a free port, so tests running side by side do not clash.
    options.listen = "127.0.0.1:0";
    // Request lines are off, so that log() holds the details alone; a test of the JSON log reads them all.
    options.logRequests = options.logFormat == web::LogFormat::Json;
    if (options.ioThreads == 0) {
        options.ioThreads = 2;
    }
    log_.reset(std::tmpfile());
    if (!log_) {
        throw std::runtime_error("cannot make a temporary file for the test host's log");
    }
    host_ = std::make_unique<web::GardenHost>(options, log_.get());
    // run() blocks, so it gets its own thread; shutdown() stops and joins it.
    runner_ = std::thread([this] { host_->run(); });
}

TestHost::~TestHost() {
    shutdown();
}

void TestHost::shutdown() {
    // joinable() is false after the first join, so a second call, such as the destructor's after
    // an explicit one, does nothing.
    if (runner_.joinable()) {
        host_->shutdown();
        runner_.join();
    }
}

std::string TestHost::log() const {
    // The log flushes every line; read the file by its descriptor, beside the host's FILE.
    std::string text;
    char chunk[4096];
    off_t at = 0;
    for (;;) {
        // pread reads at an explicit offset and leaves the file's shared offset alone, so the
        // host's later writes still land at the end. It reads from the start each time and stops
        // at end of file or on an error.
        const ssize_t n = ::pread(::fileno(log_.get()), chunk, sizeof chunk, at);
        if (n <= 0) {
            return text;
        }
        text.append(chunk, static_cast<std::size_t>(n));
        at += n;
    }
}

void makeUnreadable(const std::string& databasePath) {
    // Each of the database, its WAL and its shared-memory file is spoiled if it exists.
    for (const std::string& path : {databasePath, databasePath + "-wal", databasePath + "-shm"}) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        if (ec) {
            continue;  // no WAL file yet
        }
        const int fd = ::open(path.c_str(), O_WRONLY);
        if (fd < 0) {
            throw std::runtime_error("cannot open " + path + " to spoil it");
        }
        // At least 4096 bytes are written from offset 0 and the file is not truncated, so an empty
        // WAL becomes 4096 filler bytes and a larger file is covered over its whole length.
        const std::string garbage(std::max<std::uintmax_t>(size, 4096), '\x5a');
        const bool written =
            ::pwrite(fd, garbage.data(), garbage.size(), 0) == static_cast<ssize_t>(garbage.size());
        ::close(fd);
        // The descriptor is closed before any throw, and a short write counts as failure.
        if (!written) {
            throw std::runtime_error("cannot overwrite " + path);
        }
    }
}

// The buffer lives as long as the connection because a read may take in bytes past the end of one
// response, and the next read must start from them.
struct HttpClient::Connection {
    asio::io_context io;
    beast::tcp_stream stream{io};
    beast::flat_buffer buffer;
};

HttpClient::HttpClient(unsigned short port) : connection_(std::make_unique<Connection>()) {
    connection_->stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
}

HttpClient::~HttpClient() {
    beast::error_code ignored;
    // Errors are ignored so the destructor cannot throw when the host has already closed the
    // socket.
    connection_->stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
}

HttpReply HttpClient::get(const std::string& target, const std::string& cookie) {
    std::map<std::string, std::string> headers;
    if (!cookie.empty()) {
        headers["Cookie"] = cookie;
    }
    return send("GET", target, "", headers);
}

HttpReply HttpClient::post(const std::string& target, const std::string& form, const std::string& cookie) {
    std::map<std::string, std::string> headers{{"Content-Type", "application/x-www-form-urlencoded"}};
    if (!cookie.empty()) {
        headers["Cookie"] = cookie;
    }
    return send("POST", target, form, headers);
}

HttpReply HttpClient::send(const std::string& method, const std::string& target, const std::string& body,
                           const std::map<std::string, std::string>& headers) {
    // 11 selects HTTP/1.1, so the connection stays open between requests.
    http::request<http::string_body> request{http::string_to_verb(method), target, 11};
    request.set(http::field::host, "127.0.0.1");
    for (const auto& [name, value] : headers) {
        request.set(name, value);
    }
    request.body() = body;
    // prepare_payload sets the length header to match the body.
    request.prepare_payload();
    // The 30-second limit is set again for each request and covers both the write and the read.
    connection_->stream.expires_after(std::chrono::seconds(30));
    http::write(connection_->stream, request);
    http::response_parser<http::string_body> parser;
    // Replies larger than 16 MiB (16777216 bytes) fail to parse instead of being read.
    parser.body_limit(16 * 1024 * 1024);
    http::read(connection_->stream, connection_->buffer, parser);
    const auto& response = parser.get();
    HttpReply reply;
    reply.status = static_cast<int>(response.result_int());
    for (const auto& field : response) {
        std::string name(field.name_string());
        // Names are lowercased so lookups need not match the host's spelling; with repeated
        // headers the map keeps the last value.
        for (char& c : name) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        reply.headers[name] = std::string(field.value());
    }
    reply.body = response.body();
    return reply;
}

std::string sessionCookie(const HttpReply& reply) {
    const std::string setCookie = reply.header("set-cookie");
    // With no ';', find returns npos and substr keeps the whole value; "garden_session=abc;
    // Path=/" gives "garden_session=abc".
    const auto end = setCookie.find(';');
    const std::string pair = setCookie.substr(0, end);
    // "garden_session=" is 15 characters, so a size over 15 requires a non-empty value; otherwise
    // the result is empty.
    return pair.rfind("garden_session=", 0) == 0 && pair.size() > 15 ? pair : "";
}

std::string signUp(unsigned short port, const std::string& name, const std::string& password) {
    HttpClient client(port);
    const HttpReply reply = client.post("/signup", "name=" + name + "&password=" + password);
    // A successful sign-up replies with a 303 redirect; anything else throws with the status and
    // body.
    if (reply.status != 303) {
        throw std::runtime_error("sign-up of " + name + " failed with " + std::to_string(reply.status) +
                                 ": " + reply.body);
    }
    return sessionCookie(reply);
}

RawConnection::RawConnection(unsigned short port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("cannot connect to the test host");
    }
}

RawConnection::~RawConnection() {
    ::close(fd_);
}

void RawConnection::send(const std::string& bytes) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE. A single send
    // must take every byte, so a partial send also throws.
    if (::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) {
        throw std::runtime_error("cannot send to the test host");
    }
}

// Returns everything received once the host closes or recv fails; a deadline that passes or a poll
// that fails gives nullopt even if some bytes arrived.
std::optional<std::string> RawConnection::readUntilClosed(std::chrono::milliseconds wait) {
    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            return std::nullopt;
        }
        char chunk[4096];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) {
            return received;
        }
        received.append(chunk, static_cast<std::size_t>(n));
    }
}

std::optional<std::string> RawConnection::replyIfClosed() {
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        // A zero timeout only looks at what is ready now: nullopt means the socket is still open
        // with nothing waiting, not that it is closed.
        if (::poll(&p, 1, 0) <= 0) {
            return std::nullopt;
        }
        char chunk[4096];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) {
            // arrived_ keeps bytes across calls, so once the close is seen the whole reply is
            // returned, including parts read by earlier calls.
            return arrived_;
        }
        arrived_.append(chunk, static_cast<std::size_t>(n));
    }
}

std::string RawConnection::readUntil(const std::string& ending, std::chrono::milliseconds wait) {
    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // The loop stops only when the received text ends exactly with ending, or at the deadline, a
    // close or an error; the caller gets whatever arrived and must check it.
    while (!received.ends_with(ending)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        char chunk[4096];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) {
            break;
        }
        received.append(chunk, static_cast<std::size_t>(n));
    }
    return received;
}

}  // namespace garden::testing
