/*
 * Formats log lines as text, or as one JSON object each, and writes them through a single FILE
 * guarded by a mutex. Each public method builds a whole line with a UTC timestamp and passes it to
 * writeLine. writeLine drops the line when there is no file. Otherwise it writes, ends and flushes
 * the line under the lock.
 */
#include "web/request_log.h"

#include <boost/json.hpp>
#include <cmath>
#include <ctime>
#include <string>

namespace garden::web {

namespace {

// Now, UTC, as RFC 3339 with milliseconds: 2026-12-13T10:00:00.123Z.
std::string timestamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The remainder keeps only the fraction of the current second: 1700000000123 ms since the
    // epoch gives 123.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
    // gmtime_r fills the caller's own struct, so threads logging at once never share a result.
    gmtime_r(&seconds, &utc);
    char text[96];  // room for any int the compiler can imagine in each field
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms));
    return text;
}

std::string oneLine(std::string_view text) {
    std::string line;
    line.reserve(text.size());
    for (char c : text) {
        // Turning CR and LF into blanks keeps one entry on one line in the text format; JSON
        // escapes them itself.
        line += c == '\n' || c == '\r' ? ' ' : c;
    }
    return line;
}

std::string jsonLine(const boost::json::object& fields) {
    return boost::json::serialize(fields);
}

}  // namespace

void RequestLog::request(const RequestLine& entry) {
    // Both checks come first, so a silenced log spends nothing on formatting.
    if (!writes_ || !requestLines_) {
        return;
    }
    // For a took of 1234567 ns, ms is 1.234567; %.2f writes 1.23, and lround(123.4567) / 100 gives
    // 1.23 in JSON too.
    const double ms = std::chrono::duration<double, std::milli>(entry.took).count();
    if (format_ == LogFormat::Json) {
        writeLine(jsonLine({{"time", timestamp()},
                            {"level", "info"},
                            {"request_id", entry.requestId},
                            {"client", entry.client},
                            {"method", entry.method},
                            {"path", entry.path},
                            {"status", entry.status},
                            {"ms", static_cast<double>(std::lround(ms * 100)) / 100}}));
        return;
    }
    char tail[48];
    // The tail gives " 200 1.50 ms " for a 200 taking 1.5 ms, and the request id follows it.
    std::snprintf(tail, sizeof tail, " %u %.2f ms ", entry.status, ms);
    std::string line = timestamp();
    // An empty client is written as "-", so that field is never blank.
    line.append(" info ").append(entry.client.empty() ? "-" : entry.client).append(" ");
    line.append(entry.method).append(" ").append(entry.path).append(tail).append(entry.requestId);
    writeLine(line);
}

void RequestLog::note(std::string_view text) {
    if (format_ == LogFormat::Json) {
        writeLine(jsonLine({{"time", timestamp()}, {"level", "info"}, {"message", text}}));
        return;
    }
    writeLine(timestamp() + " info " + oneLine(text));
}

void RequestLog::detail(std::string_view requestId, std::string_view text) {
    if (format_ == LogFormat::Json) {
        writeLine(jsonLine(
            {{"time", timestamp()}, {"level", "error"}, {"request_id", requestId}, {"message", text}}));
        return;
    }
    writeLine(timestamp() + " error request " + std::string(requestId) + ": " + oneLine(text));
}

void RequestLog::skippedStep(std::string_view requestId, std::string_view operation, std::string_view step,
                             long code, std::string_view description) {
    if (format_ == LogFormat::Json) {
        writeLine(jsonLine({{"time", timestamp()},
                            {"level", "warn"},
                            {"request_id", requestId},
                            {"operation", operation},
                            {"step", step},
                            {"code", code},
                            {"description", description}}));
        return;
    }
    writeLine(timestamp() + " warn request " + std::string(requestId) + ": " + std::string(operation) +
              " skipped step '" + std::string(step) + "': error " + std::to_string(code) + ": " +
              oneLine(description));
}

void RequestLog::writeLine(std::string_view line) {
    if (!writes_) {
        return;
    }
    // The lock covers the write, the newline and the flush together, so lines leave whole and one
    // after another.
    const MutexLock lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
}

}  // namespace garden::web
