#pragma once

// What the site's pages share: the Visit a page is given, and the ways to the database pool.
// Included by the site's own files only.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "web/garden_site.h"
#include "web/request_id.h"

namespace garden::web {

// What a page is given: the request, its path, query fields, session and form.
struct GardenSite::Visit {
    HttpRequest request;
    Peer peer;
    std::string target;
    std::string path;
    Fields query;
    Fields form;
    std::optional<std::string> sessionId;
    std::optional<SessionTable::Values> session;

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

template <class T>
struct GardenSite::AccountAttempt {
    std::optional<T> value;
    std::optional<Failure> failure;
};

template <class Work>
boost::asio::awaitable<std::invoke_result_t<Work&>> GardenSite::onDatabasePool(Work work) {
    using Result = std::invoke_result_t<Work&>;
    co_return co_await boost::asio::co_spawn(
        databasePool_, [&work]() -> boost::asio::awaitable<Result> { co_return work(); },
        boost::asio::use_awaitable);
}

template <class Work>
GardenSite::AccountAttempt<std::invoke_result_t<Work&, store::AccountStore&>> GardenSite::accountsHere(
    Work& work) {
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

template <class Work>
boost::asio::awaitable<GardenSite::AccountAttempt<std::invoke_result_t<Work&, store::AccountStore&>>>
GardenSite::withAccounts(Work work) {
    co_return co_await onDatabasePool([&] { return accountsHere(work); });
}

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
