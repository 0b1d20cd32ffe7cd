#pragma once

// What the site's pages share: the SiteRequest a page is given, and SiteDatabase, their way to the
// database pool, to a leased account store and to the 503 that reports a database failure.
// Included by the site's own files only.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "accounts/session_table.h"
#include "myhua/frame/failure.h"
#include "store/account_store.h"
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

// The player database as the pages reach it. Blocking work runs on the database pool and the
// page's coroutine comes back when it is done; account work gets a pooled account store, and a
// store whose work failed is dropped rather than reused. A failure is logged under the request's
// id and counted.
class SiteDatabase {
  public:
    SiteDatabase(const std::string& connectionString, boost::asio::thread_pool& pool, Metrics& metrics,
                 RequestLog& log);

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

    // Reads the session of the request's cookie into request.session, on the calling thread (a job
    // on the database pool); the failure when the database failed. Without a cookie it reads nothing.
    std::optional<Failure> readSessionHere(SiteRequest& request, accounts::SessionTable& sessions);

    // Logs the failure under the request's id and counts it.
    void reportFailure(SiteRequest& request, const Failure& failure);
    // Reports the failure and gives the 503 page.
    HttpResponse unavailable(SiteRequest& request, const Failure& failure);

  private:
    boost::asio::thread_pool& pool_;
    LeasePool<store::AccountStore> accounts_;
    Metrics& metrics_;
    RequestLog& log_;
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
