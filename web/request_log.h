#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string_view>

namespace garden::web {

// One line per request: method, path, status and milliseconds; and the detail of what went wrong
// in a request, under its request id. Lines are written whole, in the order they come.
class RequestLog {
  public:
    // Without requestLines only notes and details are written: an operator who silences the
    // request lines still finds the request ids that players report.
    explicit RequestLog(std::FILE* out, bool requestLines = true) : out_(out), requestLines_(requestLines) {}
    void request(std::string_view method, std::string_view path, unsigned status,
                 std::chrono::nanoseconds took);
    void note(std::string_view text);
    // "request ID: TEXT", one line; line breaks inside the text are written as blanks.
    void detail(std::string_view requestId, std::string_view text);

  private:
    void writeLine(std::string_view line);

    std::FILE* out_;
    bool requestLines_;
    std::mutex mutex_;
};

}  // namespace garden::web
