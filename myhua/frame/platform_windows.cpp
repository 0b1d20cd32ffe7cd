// The platform on Windows: GetLocalTime for the clock, LCMapStringEx (the invariant locale's
// simple case mapping) for the letters' cases.

#include <windows.h>

#include <cstdint>
#include <optional>

#include "myhua/frame/platform.h"
#include "myhua/frame/utf8.h"

namespace garden::platform {

namespace {

// Letters with a simple lower-case mapping in Unicode that the invariant locale's table leaves as
// they are (measured under Wine 8 against ICU 72, over every code point): the capital I with a dot,
// the title-case digraphs, the Greek theta symbol, the capital sharp s and the letter-like symbols.
constexpr struct {
    char32_t letter;
    char32_t lower;
} kLeftOutByThePlatform[] = {
    {0x0130, 0x0069}, {0x01C5, 0x01C6}, {0x01C8, 0x01C9}, {0x01CB, 0x01CC}, {0x01F2, 0x01F3},
    {0x03F4, 0x03B8}, {0x1E9E, 0x00DF}, {0x2126, 0x03C9}, {0x212A, 0x006B}, {0x212B, 0x00E5},
};

// The simple lower-case mapping of one code point: the invariant locale's, when it is again one
// code point; the code point itself otherwise.
char32_t platformLower(char32_t c) {
    wchar_t in[2];
    int inLength = 1;
    if (c >= 0x10000) {
        in[0] = static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
        in[1] = static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        inLength = 2;
    } else {
        in[0] = static_cast<wchar_t>(c);
    }
    wchar_t out[4] = {};
    const int outLength =
        LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, in, inLength, out, 4, nullptr, nullptr, 0);
    if (outLength == 1 && (out[0] < 0xD800 || out[0] > 0xDFFF)) {
        return out[0];
    }
    if (outLength == 2 && out[0] >= 0xD800 && out[0] <= 0xDBFF && out[1] >= 0xDC00 && out[1] <= 0xDFFF) {
        return 0x10000 + ((static_cast<char32_t>(out[0]) - 0xD800) << 10) +
               (static_cast<char32_t>(out[1]) - 0xDC00);
    }
    return c;
}

char32_t lowerOne(char32_t c) {
    const char32_t lower = platformLower(c);
    if (lower != c) {
        return lower;
    }
    for (const auto& left : kLeftOutByThePlatform) {
        if (left.letter == c) {
            return left.lower;
        }
    }
    return c;
}

}  // namespace

LocalDateTime localNow() {
    SYSTEMTIME t{};
    GetLocalTime(&t);
    return LocalDateTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

std::string lowerCaseLetters(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        std::size_t length = 1;
        const std::optional<char32_t> c = decodeUtf8(utf8, i, length);
        if (!c) {  // not UTF-8: keep the byte
            out += utf8[i];
            ++i;
            continue;
        }
        const char32_t lower = lowerOne(*c);
        if (lower == *c) {
            out.append(utf8.substr(i, length));
        } else {
            appendUtf8(out, lower);
        }
        i += length;
    }
    return out;
}

}  // namespace garden::platform
