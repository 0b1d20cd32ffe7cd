#pragma once

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstddef>
#include <optional>

#include "web/http_types.h"  // Boost.Asio's awaitable wants <utility> first

namespace garden::web {

// Threads for password hashing alone, so that a flood of logins waits behind itself and not in front
// of the game's requests. At most `queueLimit` checks run or wait at a time.
class HashingPool {
  public:
    HashingPool(unsigned threads, std::size_t queueLimit);
    ~HashingPool();
    HashingPool(const HashingPool&) = delete;
    HashingPool& operator=(const HashingPool&) = delete;

    // Runs work on the hashing threads and comes back with its result; nothing, at once, when the
    // queue is full.
    template <class Work>
    boost::asio::awaitable<std::optional<std::invoke_result_t<Work&>>> run(Work work) {
        using Result = std::invoke_result_t<Work&>;
        if (pending_.fetch_add(1) >= queueLimit_) {
            pending_.fetch_sub(1);
            co_return std::nullopt;
        }
        struct Release {
            std::atomic<std::size_t>& pending;
            ~Release() { pending.fetch_sub(1); }
        } release{pending_};
        co_return co_await boost::asio::co_spawn(
            pool_, [&work]() -> boost::asio::awaitable<Result> { co_return work(); },
            boost::asio::use_awaitable);
    }

    // Waits for the checks in flight to end; called at shutdown.
    void join() { pool_.join(); }

  private:
    std::size_t queueLimit_;
    std::atomic<std::size_t> pending_{0};
    boost::asio::thread_pool pool_;
};

}  // namespace garden::web
