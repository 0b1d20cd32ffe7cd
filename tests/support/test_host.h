#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/test_database.h"
#include "web/garden_host.h"

namespace garden::testing {

// The garden host on a fresh SQLite file and a free loopback port, serving from its own thread
// until the test ends.
class TestHost {
  public:
    explicit TestHost(web::ServeOptions options = {});
    // A second host on another host's database, as several hosts share one database.
    TestHost(web::ServeOptions options, const std::string& connectionString);
    ~TestHost();
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    TestDatabase& database() { return database_; }
    unsigned short port() const { return host_->port(); }
    unsigned short operatorsPort() const { return host_->operatorsPort(); }
    std::size_t idleConnections() const { return host_->idleConnections(); }
    // Starts the clean shutdown and waits until the host has finished.
    void shutdown();
    // What the host has logged so far: the details under request ids (request lines are off).
    std::string log() const;

  private:
    struct CloseFile {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    TestDatabase database_;
    std::unique_ptr<std::FILE, CloseFile> log_;
    std::unique_ptr<web::GardenHost> host_;
    std::thread runner_;
};

// One HTTP response as a client sees it.
struct HttpReply {
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? "" : it->second;
    }
};

// A keep-alive HTTP/1.1 client on one connection (blocking Beast).
class HttpClient {
  public:
    explicit HttpClient(unsigned short port);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    HttpReply get(const std::string& target, const std::string& cookie = "");
    HttpReply post(const std::string& target, const std::string& form, const std::string& cookie = "");
    HttpReply send(const std::string& method, const std::string& target, const std::string& body,
                   const std::map<std::string, std::string>& headers);

  private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
};

// The language switch's cookie set to English, for a test that reads the pages' English texts (they
// answer in Chinese by default).
inline const std::string kEnglish = "garden_lang=en";

// Signs a new player up and returns the "garden_session=..." cookie of the session.
std::string signUp(unsigned short port, const std::string& name,
                   const std::string& password = "a good password");
// The cookie from a reply's Set-Cookie ("garden_session=ID"), or empty.
std::string sessionCookie(const HttpReply& reply);

// Overwrites the SQLite file and its WAL files in place with bytes that are no database, as a
// failing disk or a careless copy would: connections already open see it as well as new ones.
void makeUnreadable(const std::string& databasePath);

// A plain socket to the host, for clients that do not speak HTTP properly.
class RawConnection {
  public:
    explicit RawConnection(unsigned short port);
    ~RawConnection();
    void send(const std::string& bytes);
    // Reads until the server closes the connection or the wait runs out; nothing on a timeout.
    std::optional<std::string> readUntilClosed(std::chrono::milliseconds wait);
    // Reads until what has arrived ends with `ending`, the server closes, or the wait runs out;
    // returns what arrived.
    std::string readUntil(const std::string& ending, std::chrono::milliseconds wait);
    // Without waiting: everything the server sent, once it has closed the connection; nothing
    // while it is still open. What has arrived meanwhile is kept for the next call.
    std::optional<std::string> replyIfClosed();

  private:
    int fd_ = -1;
    std::string arrived_;  // read by replyIfClosed while the connection was still open
};

}  // namespace garden::testing
