#include "web/request_log.h"

#include <string>

namespace garden::web {

void RequestLog::request(std::string_view method, std::string_view path, unsigned status,
                         std::chrono::nanoseconds took) {
    if (!writes_ || !requestLines_) {
        return;
    }
    const double ms = std::chrono::duration<double, std::milli>(took).count();
    char tail[48];
    std::snprintf(tail, sizeof tail, " %u %.2f ms", status, ms);
    std::string line;
    line.reserve(method.size() + path.size() + 32);
    line.append(method).append(" ").append(path).append(tail);
    writeLine(line);
}

void RequestLog::note(std::string_view text) {
    writeLine(text);
}

void RequestLog::detail(std::string_view requestId, std::string_view text) {
    std::string line = "request ";
    line.append(requestId).append(": ");
    for (char c : text) {
        line += c == '\n' || c == '\r' ? ' ' : c;
    }
    writeLine(line);
}

void RequestLog::writeLine(std::string_view line) {
    if (!writes_) {
        return;
    }
    const MutexLock lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
}

}  // namespace garden::web
