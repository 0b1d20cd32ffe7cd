#pragma once

#include <mutex>

// Clang's thread-safety analysis (-Wthread-safety): a member written GARDEN_GUARDED_BY(mutex_) may be
// touched only with that mutex held, and the compiler checks it. Other compilers see plain code.
#if defined(__clang__)
#define GARDEN_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define GARDEN_THREAD_ANNOTATION(x)
#endif

#define GARDEN_CAPABILITY(x) GARDEN_THREAD_ANNOTATION(capability(x))
#define GARDEN_SCOPED_CAPABILITY GARDEN_THREAD_ANNOTATION(scoped_lockable)
#define GARDEN_GUARDED_BY(x) GARDEN_THREAD_ANNOTATION(guarded_by(x))
#define GARDEN_PT_GUARDED_BY(x) GARDEN_THREAD_ANNOTATION(pt_guarded_by(x))
#define GARDEN_REQUIRES(...) GARDEN_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define GARDEN_EXCLUDES(...) GARDEN_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define GARDEN_ACQUIRE(...) GARDEN_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define GARDEN_RELEASE(...) GARDEN_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define GARDEN_TRY_ACQUIRE(...) GARDEN_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define GARDEN_NO_THREAD_SAFETY_ANALYSIS GARDEN_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace garden {

// A std::mutex the analysis knows as a capability.
class GARDEN_CAPABILITY("mutex") Mutex {
  public:
    void lock() GARDEN_ACQUIRE() { mutex_.lock(); }
    void unlock() GARDEN_RELEASE() { mutex_.unlock(); }
    bool try_lock() GARDEN_TRY_ACQUIRE(true) { return mutex_.try_lock(); }

  private:
    std::mutex mutex_;
};

// Holds a Mutex for its scope, as std::lock_guard does; the analysis sees the hold. With
// std::condition_variable_any, wait on the MutexLock itself.
class GARDEN_SCOPED_CAPABILITY MutexLock {
  public:
    explicit MutexLock(Mutex& mutex) GARDEN_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
    ~MutexLock() GARDEN_RELEASE() { mutex_.unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    // For std::condition_variable_any::wait, which unlocks and locks again around the sleep.
    void lock() GARDEN_NO_THREAD_SAFETY_ANALYSIS { mutex_.lock(); }
    void unlock() GARDEN_NO_THREAD_SAFETY_ANALYSIS { mutex_.unlock(); }

  private:
    Mutex& mutex_;
};

}  // namespace garden
