/*
 * Converts text between UTF-8 and UTF-16 one code point at a time, turning anything malformed into
 * U+FFFD instead of failing, so every input gives an output.
 */
#include "store/odbc/wide_text.h"

#include <optional>

#include "myhua/frame/utf8.h"

namespace garden::store {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The code point that starts at s[i], advancing i past it; kReplacement for a byte that starts
// no well-formed sequence (which then counts as one byte).
char32_t nextCodePoint(std::string_view s, std::size_t& i) {
    std::size_t length = 1;
    const std::optional<char32_t> c = decodeUtf8(s, i, length);
    // Only the bad byte is skipped, so decoding resumes at the next one: "a\xFFb" gives a, U+FFFD,
    // b.
    if (!c) {
        ++i;
        return kReplacement;
    }
    i += length;
    return *c;
}

}  // namespace

std::u16string utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    // A code point never takes more UTF-16 units than UTF-8 bytes (four bytes give two units), so
    // this reserve suffices.
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const char32_t c = nextCodePoint(utf8, i);
        // Example: U+1F600 minus 0x10000 is 0xF600, giving high unit 0xD83D and low unit 0xDE00.
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    // No unit needs more than three UTF-8 bytes (a two-unit pair needs four), so this is enough.
    out.reserve(utf16.size() * 3);
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        const char32_t unit = utf16[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            // Reverses the split: 0xD83D, 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            appendUtf8(out, kReplacement);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

}  // namespace garden::store
