#pragma once

// What the site's pages share: the SiteRequest a page is given, and SiteDatabase, their way to the
// database pool, to a leased account store and to the 503 that reports a database failure.
// Included by the site's own files only.

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "accounts/session_table.h"
#include "myhua/frame/failure.h"
#include "store/account_store.h"
#include "store/write_queue.h"
#include "web/http_types.h"
#include "web/lease_pool.h"
#include "web/metrics.h"
#include "web/request_id.h"
#include "web/request_log.h"
#include "web/url_encoding.h"

namespace garden::web {

// One HTTP request to the site, as the router (GardenSite) has decoded it for its page.
struct SiteRequest {
    HttpRequest message;  // the request as the server read it
    Peer peer;
    std::string target;  // as sent, percent escapes and all
    std::string path;    // decoded
    // The name under which the request is counted and logged (RequestHandler::pageName).
    std::string_view page;
    bool overHttps = false;  // whether the browser reached the site over HTTPS, as the settings tell
    Fields query;
    Fields form;
    std::optional<std::string> sessionId;  // from the cookie
    // The session's values, read by the router or by the page, when it needs them.
    std::optional<accounts::SessionTable::Values> session;

    std::optional<std::string> playerName() const {
        if (!session) {
            return std::nullopt;
        }
        auto it = session->find("dova_name");
        if (it == session->end() || it->second.empty()) {
            return std::nullopt;
        }
        return it->second;
    }

    // The id under which the log holds what went wrong in this request; made when first asked for.
    const std::string& requestId() {
        if (requestId_.empty()) {
            requestId_ = newRequestId();
        }
        return requestId_;
    }

  private:
    std::string requestId_;
};

// What work on the account store gave: its result, or the failure that stopped it.
template <class T>
struct AccountAttempt {
    std::optional<T> value;
    std::optional<Failure> failure;
};

// A write job of a page: runs the page's work in the writer's batch and, once the batch is settled,
// resumes the page with the work's result, or with what `lost` makes of the failure when nothing
// of it was kept.
template <class Result, class Work, class Lost, class Handler>
class SiteWriteJob final : public store::WriteJob {
  public:
    SiteWriteJob(Work& work, Lost& lost, Handler handler)
        : work_(work), lost_(lost), handler_(std::move(handler)) {}

    void run(store::WriteSession& session) override {
        result_.emplace(work_(session.accounts(), &session.connection()));
    }

    // Resumes the page on its own executor. Whatever fails on the way (making the answer) reaches
    // the page as an exception of its co_await.
    void settle(const Failure* failure) noexcept override {
        auto executor = boost::asio::get_associated_executor(handler_);
        std::exception_ptr problem;
        Result answer{};
        try {
            answer = failure != nullptr ? lost_(*failure) : std::move(*result_);
        } catch (...) {
            problem = std::current_exception();
        }
        try {
            boost::asio::post(executor,
                              [handler = std::move(handler_), problem, answer = std::move(answer)]() mutable {
                                  std::move(handler)(problem, std::move(answer));
                              });
        } catch (...) {
            // Without memory to queue the resumption the page cannot be resumed: the process stops.
            std::terminate();
        }
    }

  private:
    Work& work_;
    Lost& lost_;
    Handler handler_;
    std::optional<Result> result_;
};

// The player database as the pages reach it. Blocking work runs on the database pool and the
// page's coroutine comes back when it is done; account work gets a pooled account store, and a
// store whose work failed is dropped rather than reused. Writes to a SQLite file go to its one
// writer (store/write_queue.h) instead, which answers them after the commit of their batch. A
// failure is logged under the request's id and counted.
class SiteDatabase {
  public:
    // Write requests that share one transaction of the writer at most.
    static constexpr std::size_t kWriteBatchBound = 64;

    // readConnectionString: where the visits read their session, when given (a standby).
    SiteDatabase(const std::string& connectionString, boost::asio::thread_pool& pool, Metrics& metrics,
                 RequestLog& log, const std::string& readConnectionString = {});

    // Runs blocking work on the database pool and comes back when it is done.
    template <class Work>
    boost::asio::awaitable<std::invoke_result_t<Work&>> onPool(Work work) {
        using Result = std::invoke_result_t<Work&>;
        co_return co_await boost::asio::co_spawn(
            pool_, [&work]() -> boost::asio::awaitable<Result> { co_return work(); },
            boost::asio::use_awaitable);
    }

    // Runs work(AccountStore&) on the database pool with a pooled account store.
    template <class Work>
    boost::asio::awaitable<AccountAttempt<std::invoke_result_t<Work&, store::AccountStore&>>> withAccounts(
        Work work) {
        co_return co_await onPool([&] { return accountsHere(work); });
    }

    // The same, on the calling thread: for work that is on the database pool already.
    template <class Work>
    AccountAttempt<std::invoke_result_t<Work&, store::AccountStore&>> accountsHere(Work& work) {
        AccountAttempt<std::invoke_result_t<Work&, store::AccountStore&>> attempt;
        try {
            auto accounts = accounts_.lease();
            try {
                attempt.value.emplace(work(*accounts));
            } catch (const Failure&) {
                accounts.discard();
                throw;
            }
        } catch (const Failure& failure) {
            attempt.failure = failure;
        }
        return attempt;
    }

    // Runs work(AccountStore&, EngineConnection* writing) as a write: in the database's writer,
    // where `writing` is the writer's connection, for the component too; without a writer (a
    // database server) on the database pool with a pooled account store and `writing` null. The
    // page comes back after the commit with the work's result; when nothing of it was kept (its work
    // or its batch's commit failed) with lost(failure).
    template <class Work, class Lost>
    boost::asio::awaitable<std::invoke_result_t<Work&, store::AccountStore&, EngineConnection*>> onWriter(
        Work work, Lost lost) {
        using Result = std::invoke_result_t<Work&, store::AccountStore&, EngineConnection*>;
        if (!writer_) {
            co_return co_await onPool([&]() -> Result {
                auto here = [&](store::AccountStore& accounts) { return work(accounts, nullptr); };
                auto attempt = accountsHere(here);
                return attempt.failure ? lost(*attempt.failure) : std::move(*attempt.value);
            });
        }
        co_return co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                                       void(std::exception_ptr, Result)>(
            [this, &work, &lost](auto handler) {
                using Job = SiteWriteJob<Result, Work, Lost, decltype(handler)>;
                writer_->submit(std::make_unique<Job>(work, lost, std::move(handler)));
            },
            boost::asio::use_awaitable);
    }

    // Runs account work that writes (sign-up, sessions, login attempts) as a write (onWriter).
    template <class Work>
    boost::asio::awaitable<AccountAttempt<std::invoke_result_t<Work&, store::AccountStore&>>> writeAccounts(
        Work work) {
        using Attempt = AccountAttempt<std::invoke_result_t<Work&, store::AccountStore&>>;
        if (!writer_) {
            co_return co_await withAccounts(std::move(work));
        }
        co_return co_await onWriter(
            [&](store::AccountStore& accounts, EngineConnection*) {
                Attempt attempt;
                attempt.value.emplace(work(accounts));
                return attempt;
            },
            [](const Failure& failure) {
                Attempt attempt;
                attempt.failure = failure;
                return attempt;
            });
    }

    // Reads the session of the request's cookie into request.session, on the calling thread (a job
    // on the database pool); the failure when the database failed. Without a cookie it reads nothing.
    std::optional<Failure> readSessionHere(SiteRequest& request, accounts::SessionTable& sessions);
    // The same on a given account store (the writer's, in a write job).
    static std::optional<Failure> readSessionWith(SiteRequest& request, accounts::SessionTable& sessions,
                                                  store::SessionStore& accounts);

    // For a visit: as readSessionHere, but with a read database the session is read there and
    // nothing fails for want of a write (SessionTable::findWithoutWriting): a visit goes on while
    // the primary is down.
    std::optional<Failure> readVisitorSessionHere(SiteRequest& request, accounts::SessionTable& sessions);

    // Runs the writes still queued and stops the writer: before the pages their jobs use are gone.
    void closeWriter() { writer_.reset(); }

    // Logs the failure under the request's id and counts it.
    void reportFailure(SiteRequest& request, const Failure& failure);
    // Reports the failure and gives the 503 page.
    HttpResponse unavailable(SiteRequest& request, const Failure& failure);

  private:
    boost::asio::thread_pool& pool_;
    LeasePool<store::AccountStore> accounts_;
    std::optional<LeasePool<store::AccountStore>> readAccounts_;  // on the read database, when given
    Metrics& metrics_;
    RequestLog& log_;
    std::unique_ptr<store::WriteQueue> writer_;  // the database's writer; none on a database server
};

// The value of the first field of that name, or an empty text.
inline std::string_view fieldOf(const Fields& fields, std::string_view name) {
    for (const auto& [key, value] : fields) {
        if (key == name) {
            return value;
        }
    }
    return {};
}

// Where a player without a session is sent.
inline constexpr std::string_view kSessionEnded = "/error.asp?id=440";

}  // namespace garden::web
