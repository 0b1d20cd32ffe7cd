#pragma once

#include <chrono>
#include <cstdio>
#include <string_view>

#include "store/thread_safety.h"

namespace garden::web {

// How the log writes its lines: for people (text, the default) or for log shippers (one JSON
// object per line).
enum class LogFormat { Text, Json };

// One answered request, as the log line shows it.
struct RequestLine {
    std::string_view method;
    std::string_view path;  // without the query: form values and names never reach the log
    unsigned status = 0;
    std::chrono::nanoseconds took{};
    std::string_view client;     // the connection's address
    std::string_view requestId;  // as the response's X-Request-Id names it
};

// One line per request: time, level, client, method, path, status, milliseconds and request id;
// and the detail of what went wrong in a request, under its request id. Lines are written whole,
// in the order they come. Times are UTC in RFC 3339 with milliseconds. No line holds a cookie, a
// password, a form value or a query.
class RequestLog {
  public:
    // Without requestLines only notes and details are written: an operator who silences the
    // request lines still finds the request ids that players report.
    explicit RequestLog(std::FILE* out, bool requestLines = true, LogFormat format = LogFormat::Text)
        : writes_(out != nullptr), requestLines_(requestLines), format_(format), out_(out) {}
    void request(const RequestLine& entry);
    void note(std::string_view text);
    // "request ID: TEXT", one line at level error; line breaks inside the text are written as blanks.
    void detail(std::string_view requestId, std::string_view text);
    // A step the component skipped under the skip-and-go-on rule, at level warn: in JSON its
    // operation, step, code and description are fields of their own.
    void skippedStep(std::string_view requestId, std::string_view operation, std::string_view step, long code,
                     std::string_view description);

  private:
    void writeLine(std::string_view line);

    const bool writes_;  // false without a file: every line is dropped
    const bool requestLines_;
    const LogFormat format_;
    Mutex mutex_;  // one line at a time
    std::FILE* out_ GARDEN_GUARDED_BY(mutex_);
};

}  // namespace garden::web
