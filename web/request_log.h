#pragma once

#include <chrono>
#include <cstdio>
#include <string_view>

#include "store/thread_safety.h"

namespace garden::web {

// One line per request: method, path, status and milliseconds; and the detail of what went wrong
// in a request, under its request id. Lines are written whole, in the order they come.
class RequestLog {
  public:
    // Without requestLines only notes and details are written: an operator who silences the
    // request lines still finds the request ids that players report.
    explicit RequestLog(std::FILE* out, bool requestLines = true)
        : writes_(out != nullptr), requestLines_(requestLines), out_(out) {}
    void request(std::string_view method, std::string_view path, unsigned status,
                 std::chrono::nanoseconds took);
    void note(std::string_view text);
    // "request ID: TEXT", one line; line breaks inside the text are written as blanks.
    void detail(std::string_view requestId, std::string_view text);

  private:
    void writeLine(std::string_view line);

    const bool writes_;  // false without a file: every line is dropped
    const bool requestLines_;
    Mutex mutex_;  // one line at a time
    std::FILE* out_ GARDEN_GUARDED_BY(mutex_);
};

}  // namespace garden::web
