#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "store/thread_safety.h"

namespace garden::web {

// Objects made on demand and kept for reuse, one user at a time each: database handles that may
// not be shared between threads.
template <class T>
class LeasePool {
  public:
    explicit LeasePool(std::function<std::unique_ptr<T>()> make) : make_(std::move(make)) {}

    class Lease {
      public:
        Lease(LeasePool& pool, std::unique_ptr<T> object) : pool_(pool), object_(std::move(object)) {}
        ~Lease() {
            if (object_) {
                pool_.giveBack(std::move(object_));
            }
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        T* operator->() { return object_.get(); }
        T& operator*() { return *object_; }
        // An object that failed in a way that may leave it unusable is not reused.
        void discard() { object_.reset(); }

      private:
        LeasePool& pool_;
        std::unique_ptr<T> object_;
    };

    Lease lease() {
        {
            const MutexLock lock(mutex_);
            if (!idle_.empty()) {
                auto object = std::move(idle_.back());
                idle_.pop_back();
                return Lease(*this, std::move(object));
            }
        }
        return Lease(*this, make_());
    }

  private:
    void giveBack(std::unique_ptr<T> object) {
        const MutexLock lock(mutex_);
        idle_.push_back(std::move(object));
    }

    std::function<std::unique_ptr<T>()> make_;
    Mutex mutex_;
    std::vector<std::unique_ptr<T>> idle_ GARDEN_GUARDED_BY(mutex_);
};

}  // namespace garden::web
