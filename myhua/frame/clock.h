#pragma once

#include <memory>

#include "myhua/frame/date_time.h"
#include "myhua/frame/platform.h"

namespace garden {

// Where the component takes the current time from.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual LocalDateTime now() = 0;
};

// The server's local time.
class SystemClock final : public Clock {
  public:
    LocalDateTime now() override { return platform::localNow(); }
};

// A clock that shows what it was set to: for the command line's --now and for tests.
class SetClock final : public Clock {
  public:
    explicit SetClock(LocalDateTime t) : t_(t) {}
    LocalDateTime now() override { return t_; }
    void set(LocalDateTime t) { t_ = t; }
    void advance(int seconds) { t_ = LocalDateTime::fromSecondsSinceEpoch(t_.secondsSinceEpoch() + seconds); }

  private:
    LocalDateTime t_;
};

}  // namespace garden
