#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string_view>

namespace garden::web {

// One line per request: method, path, status and milliseconds. Lines are written whole, in the
// order requests finish.
class RequestLog {
  public:
    explicit RequestLog(std::FILE* out) : out_(out) {}
    void request(std::string_view method, std::string_view path, unsigned status,
                 std::chrono::nanoseconds took);
    void note(std::string_view text);

  private:
    std::FILE* out_;
    std::mutex mutex_;
};

}  // namespace garden::web
