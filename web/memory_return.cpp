/*
 * A background thread wakes every every_, reads the allocator's free bytes through mallinfo2, and
 * calls malloc_trim when they exceed freeBytes_. The destructor raises stopping_ under the mutex,
 * wakes the thread and joins it.
 */
#include "web/memory_return.h"

#include <malloc.h>

namespace garden::web {

namespace {

// The bytes the allocator holds free, in every arena.
std::size_t freeHeld() {
    const struct mallinfo2 info = mallinfo2();
    return info.fordblks + info.fsmblks;
}

}  // namespace

MemoryReturn::MemoryReturn(std::chrono::milliseconds every, std::size_t freeBytes)
    : every_(every), freeBytes_(freeBytes) {
    thread_ = std::thread([this] {
        MutexLock lock(mutex_);
        while (!stopping_) {
            wake_.wait_for(lock, every_);
            if (!stopping_ && freeHeld() > freeBytes_) {
                malloc_trim(0);
            }
        }
    });
}

MemoryReturn::~MemoryReturn() {
    {
        const MutexLock lock(mutex_);
        // Set under the lock so the thread cannot miss it between its check and its wait.
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

std::size_t MemoryReturn::giveBackNow() {
    const std::size_t held = freeHeld();
    malloc_trim(0);
    return held;
}

}  // namespace garden::web
