#pragma once

// Gives the system back the memory a burst left free in the allocator. A flood (of connections,
// of large refused requests) makes the allocator's arenas grow; once the flood has passed, what it
// held is free but stays with the process until the allocator is asked to hand it back. A thread
// of its own looks every few seconds and asks when a good deal lies free.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <thread>

#include "store/thread_safety.h"

namespace garden::web {

class MemoryReturn {
  public:
    // Looks every `every`; asks for memory back when more than `freeBytes` lie free.
    explicit MemoryReturn(std::chrono::milliseconds every = std::chrono::seconds(10),
                          std::size_t freeBytes = std::size_t{8} << 20);
    ~MemoryReturn();
    MemoryReturn(const MemoryReturn&) = delete;
    MemoryReturn& operator=(const MemoryReturn&) = delete;

    // Asks now whatever lies free; the bytes the allocator held free before.
    static std::size_t giveBackNow();

  private:
    std::chrono::milliseconds every_;
    std::size_t freeBytes_;
    Mutex mutex_;
    std::condition_variable_any wake_;
    bool stopping_ GARDEN_GUARDED_BY(mutex_) = false;
    std::thread thread_;
};

}  // namespace garden::web
