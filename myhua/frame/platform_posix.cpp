// The platform on POSIX systems: localtime_r for the clock, ICU for the letters' cases.

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <ctime>

#include "myhua/frame/platform.h"

namespace garden::platform {

LocalDateTime localNow() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return LocalDateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::string lowerCaseLetters(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    const auto* s = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto length = static_cast<std::int32_t>(utf8.size());
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        const auto original =
            utf8.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
        if (c < 0) {  // not UTF-8: keep the bytes
            out.append(original);
            continue;
        }
        const UChar32 lower = u_tolower(c);
        if (lower == c) {
            out.append(original);
            continue;
        }
        char buf[U8_MAX_LENGTH];
        std::int32_t n = 0;
        U8_APPEND_UNSAFE(buf, n, lower);  // a mapped letter is always a valid code point
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

}  // namespace garden::platform
