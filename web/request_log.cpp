#include "web/request_log.h"

#include <string>

namespace garden::web {

void RequestLog::request(std::string_view method, std::string_view path, unsigned status,
                         std::chrono::nanoseconds took) {
    if (out_ == nullptr) {
        return;
    }
    const double ms = std::chrono::duration<double, std::milli>(took).count();
    char tail[48];
    std::snprintf(tail, sizeof tail, " %u %.2f ms\n", status, ms);
    std::string line;
    line.reserve(method.size() + path.size() + 32);
    line.append(method).append(" ").append(path).append(tail);
    const std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fflush(out_);
}

void RequestLog::note(std::string_view text) {
    if (out_ == nullptr) {
        return;
    }
    const std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
}

}  // namespace garden::web
