// The platform on Windows: GetLocalTime for the clock, LCMapStringEx (the invariant locale's
// simple case mapping) for the letters' cases.

#include <windows.h>

#include <cstdint>

#include "myhua/frame/platform.h"

namespace garden::platform {

namespace {

// The code point that starts at s[i] and the number of its bytes; nothing (-1) when s[i]
// starts no well-formed UTF-8 sequence.
char32_t decodeOne(std::string_view s, std::size_t i, std::size_t& length) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    const std::uint8_t lead = byte(i);
    char32_t c = 0;
    char32_t smallest = 0;
    if (lead < 0x80) {
        length = 1;
        return lead;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1Fu;
        smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0Fu;
        smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07u;
        smallest = 0x10000;
    } else {
        return static_cast<char32_t>(-1);
    }
    if (i + length > s.size()) {
        return static_cast<char32_t>(-1);
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0u) != 0x80u) {
            return static_cast<char32_t>(-1);
        }
        c = (c << 6) | (byte(i + k) & 0x3Fu);
    }
    if (c < smallest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return static_cast<char32_t>(-1);
    }
    return c;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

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
        const char32_t c = decodeOne(utf8, i, length);
        if (c == static_cast<char32_t>(-1)) {  // not UTF-8: keep the byte
            out += utf8[i];
            ++i;
            continue;
        }
        const char32_t lower = lowerOne(c);
        if (lower == c) {
            out.append(utf8.substr(i, length));
        } else {
            appendUtf8(out, lower);
        }
        i += length;
    }
    return out;
}

}  // namespace garden::platform
