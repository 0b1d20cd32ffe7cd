// A page's write through the database's writer: answered with what it made once its batch is
// committed, and with the 503 page when the batch's commit fails, nothing of it kept.

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <filesystem>
#include <optional>
#include <string>

#include "store/engines.h"
#include "store/sqlite/sqlite_database.h"
#include "tests/support/power_cut_vfs.h"
#include "web/site_request.h"

namespace garden::testing {
namespace {

// A session written through SiteDatabase::onWriter, the power cut at the event `cutAt` (or never):
// the page's answer and whether the session is in the file afterwards.
struct Written {
    unsigned status = 0;
    bool kept = false;
};

Written writeASession(std::int64_t cutAt) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("garden-site-write-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "garden.db").string();
    store::openPlayerAdmin(path, /*create=*/true)->createTables();
    store::openAccountStore(path, /*create=*/false)->createTables();
    Written written;
    {
        PowerCutVfs vfs(folder.string());
        vfs.arm(cutAt, 11);
        {
            boost::asio::io_context io;
            boost::asio::thread_pool pool(1);
            web::Metrics metrics;
            web::RequestLog log(nullptr);
            web::SiteDatabase database(path, pool, metrics, log);
            web::SiteRequest request;
            request.page = "show.asp";
            boost::asio::co_spawn(
                io,
                [&]() -> boost::asio::awaitable<void> {
                    const web::HttpResponse answer = co_await database.onWriter(
                        [](store::AccountStore& accounts, EngineConnection* writing) {
                            EXPECT_NE(writing, nullptr) << "a SQLite file has a writer";
                            accounts.createSession("written-id", "player", 4102444800);
                            return web::makeResponse(web::http::status::ok, "done", "text/plain");
                        },
                        [&](const Failure& failure) { return database.unavailable(request, failure); });
                    written.status = answer.result_int();
                },
                boost::asio::detached);
            io.run();
            pool.join();
        }
        vfs.restore();
    }
    store::SqliteDatabase check(path, /*create=*/false);
    store::SqliteStatement count(check, "SELECT count(*) FROM garden_sessions WHERE id_hash = 'written-id'");
    EXPECT_TRUE(count.step());
    written.kept = count.column(0).exactWhole64() == 1;
    std::filesystem::remove_all(folder);
    return written;
}

TEST(SiteWrites, AnsweredAfterTheCommitOr503WithNothingKeptWhenTheCommitFails) {
    const Written committed = writeASession(PowerCutVfs::kNever);
    EXPECT_EQ(committed.status, 200U);
    EXPECT_TRUE(committed.kept);
    // The first write to the disk is the batch's commit: it fails.
    const Written failed = writeASession(1);
    EXPECT_EQ(failed.status, 503U);
    EXPECT_FALSE(failed.kept);
}

}  // namespace
}  // namespace garden::testing
