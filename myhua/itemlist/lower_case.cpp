#include "myhua/itemlist/lower_case.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace garden {

std::string lowerCase(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    const auto* s = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto length = static_cast<std::int32_t>(utf8.size());
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        if (c < 0) {  // not UTF-8: keep the bytes
            out.append(utf8.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
            continue;
        }
        const UChar32 lower = u_tolower(c);
        if (lower == c) {
            out.append(utf8.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
            continue;
        }
        char buf[U8_MAX_LENGTH];
        std::int32_t n = 0;
        U8_APPEND_UNSAFE(buf, n, lower);  // a mapped letter is always a valid code point
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

Value lowerCase(const Value& v) {
    if (v.isNull()) {
        return v;
    }
    return Value::text(lowerCase(v.toText()));
}

}  // namespace garden
