// The host's request path without a network: bytes are parsed as an HTTP request with Beast's
// parser (under the server's size limits) and answered by the garden site in a local io_context,
// on a real SQLite file with two players. "@SESSION@" in the input becomes the id of a live
// session of the first player, so that the fuzzer reaches the pages behind the login.
//
// Every request must get a response with a real status from the site itself: an exception that
// escapes handle() is a finding (the server would turn it into a bare 500).
//
// Posting to /signup and /login is left out: both hash a password with argon2id on purpose
// slowly (a tenth of a second and 64 MiB), which would stall the fuzzer; the HTTP tests cover them.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "accounts/passwords.h"
#include "fuzz/support/scratch_store.h"
#include "myhua/garden/garden_record.h"
#include "store/connection_pool.h"
#include "store/engines.h"
#include "web/garden_site.h"
#include "web/thread_random.h"

using namespace garden;
namespace asio = boost::asio;
namespace http = boost::beast::http;

namespace {

web::SiteSettings settings(std::string connectionString) {
    web::SiteSettings settings;
    settings.connectionString = std::move(connectionString);
    return settings;
}

struct Site {
    Site()
        : log(std::fopen("/dev/null", "w")),
          requestLog(log, false),
          site(settings(database.connectionString()), services(), databasePool, sessions, metrics,
               requestLog) {
        accounts::initPasswordHashing();
        database.admin().addPlayer({"园丁", 50000, false, 0});
        database.admin().setGarden("园丁", Value::text(GardenRecord::fresh(3, "2026-12-12 10:00:00").text()));
        database.admin().addPlayer({"邻居", 50000, true, 2});
        sessionId = sessions.create(*store::openAccountStore(database.connectionString(), false), "园丁");
    }

    static ComponentServices services() {
        ComponentServices s;
        s.store = store::PooledStoreEngines::create(std::make_shared<store::GardenStoreEngines>(), 1);
        s.random = std::make_shared<web::ThreadRandom>();
        return s;
    }

    fuzzing::ScratchDatabase database;
    std::FILE* log;
    asio::thread_pool databasePool{1};
    accounts::SessionTable sessions{std::chrono::minutes(20)};
    web::Metrics metrics;
    web::RequestLog requestLog;
    web::GardenSite site;
    std::string sessionId;
};

Site& theSite() {
    static Site site;
    return site;
}

void replaceAll(std::string& text, const std::string& what, const std::string& with) {
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Site& site = theSite();
    std::string bytes(reinterpret_cast<const char*>(data), size);
    replaceAll(bytes, "@SESSION@", site.sessionId);

    http::request_parser<http::string_body> parser;
    parser.header_limit(16 * 1024);
    parser.body_limit(64 * 1024);
    parser.eager(true);
    boost::beast::error_code ec;
    parser.put(asio::buffer(bytes), ec);
    if (!ec && !parser.is_done()) {
        parser.put_eof(ec);
    }
    if (ec || !parser.is_done()) {
        return 0;
    }
    web::HttpRequest request = parser.release();
    const std::string_view target = request.target();
    if (request.method() == http::verb::post &&
        (target.rfind("/signup", 0) == 0 || target.rfind("/login", 0) == 0)) {
        return 0;
    }
    const std::string shownTarget(target.substr(0, 200));

    asio::io_context io;
    auto busy = asio::make_work_guard(io);
    std::optional<web::HttpResponse> response;
    std::string escaped;
    asio::co_spawn(io, site.site.handle(std::move(request), web::Peer{}),
                   [&](std::exception_ptr error, web::HttpResponse answer) {
                       if (error) {
                           try {
                               std::rethrow_exception(error);
                           } catch (const std::exception& e) {
                               escaped = e.what();
                           } catch (...) {
                               escaped = "something that is no std::exception";
                           }
                       } else {
                           response = std::move(answer);
                       }
                       busy.reset();
                   });
    io.run();
    if (!escaped.empty()) {
        fuzzing::broken("an exception escaped the site for " + shownTarget + ": " + escaped);
    }
    if (!response) {
        fuzzing::broken("the site gave no response for " + shownTarget);
    }
    const unsigned status = response->result_int();
    if (status < 200 || status > 599) {
        fuzzing::broken("the site answered " + shownTarget + " with the status " + std::to_string(status));
    }
    response->prepare_payload();
    return 0;
}
