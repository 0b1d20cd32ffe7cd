/*
 * Sizes the hashing pool's threads and queue limit, and stops then joins the threads on
 * destruction.
 */
#include "web/hashing_pool.h"

#include <algorithm>
#include <thread>

namespace garden::web {

namespace {

unsigned hashingThreads(unsigned asked) {
    // Zero means half the hardware threads, never fewer than one.
    return asked != 0 ? asked : std::max(1u, std::thread::hardware_concurrency() / 2);
}

}  // namespace

HashingPool::HashingPool(unsigned threads, std::size_t queueLimit)
    : queueLimit_(std::max<std::size_t>(queueLimit, 1)), pool_(hashingThreads(threads)) {}

HashingPool::~HashingPool() {
    pool_.stop();
    pool_.join();
}

}  // namespace garden::web
