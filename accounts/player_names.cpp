/*
 * Applies the player-name rules with ICU. normalizedName turns valid UTF-8 into form C.
 * nameProblem walks the name one code point at a time, refusing control, invisible and unusual
 * blank characters, then checks the length. longerThanAnyName counts code points without decoding,
 * and validUtf8 replaces ill-formed sequences with U+FFFD.
 */
#include "accounts/player_names.h"

#include <unicode/errorcode.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

#include "myhua/frame/utf8.h"

namespace garden::accounts {

namespace {

// Characters a reader cannot see or that change how the text around them is shown.
bool invisible(UChar32 c) {
    // Format, unassigned, private-use and surrogate categories are refused outright. Other
    // characters are refused only when they have the default-ignorable property.
    switch (u_charType(c)) {
        case U_FORMAT_CHAR:  // U+200B, U+200D, U+202E, U+2066, U+FEFF...
        case U_UNASSIGNED:
        case U_PRIVATE_USE_CHAR:
        case U_SURROGATE:
            return true;
        default:
            return u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) != 0;
    }
}

bool controlOrBreak(UChar32 c) {
    const auto type = u_charType(c);
    // U+2028 and U+2029 are separators, not control characters, so they are tested apart.
    return type == U_CONTROL_CHAR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

}  // namespace

std::optional<std::string> normalizedName(std::string_view name) {
    // Text over 4096 bytes gets nothing, the same as text that is not UTF-8, before ICU sees it.
    if (name.size() > 4096 || !isUtf8(name)) {
        return std::nullopt;
    }
    icu::ErrorCode status;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (status.isFailure()) {
        return std::nullopt;
    }
    const auto text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    const icu::UnicodeString normal = nfc->normalize(text, status);
    if (status.isFailure()) {
        return std::nullopt;
    }
    std::string out;
    normal.toUTF8String(out);
    return out;
}

bool longerThanAnyName(std::string_view name) {
    // Every code point has one lead byte; the continuation bytes are 10xxxxxx.
    const auto codePoints = static_cast<std::size_t>(std::count_if(
        name.begin(), name.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    return codePoints > kLongestName;
}

std::optional<std::string> nameProblem(std::string_view name) {
    if (name.empty()) {
        return "Choose a name for your player.";
    }
    if (!isUtf8(name)) {
        return "A name must be UTF-8 text: type it again.";
    }
    // Only the ASCII space is checked at the ends; other blanks are refused in the loop.
    if (name.front() == ' ' || name.back() == ' ') {
        return "A name cannot begin or end with a blank.";
    }
    std::size_t codePoints = 0;
    const auto* s = reinterpret_cast<const std::uint8_t*>(name.data());
    const auto length = static_cast<std::int32_t>(name.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        // U8_NEXT reads one code point into c and moves i past it.
        U8_NEXT(s, i, length, c);
        if (controlOrBreak(c)) {
            return "A name cannot hold control characters or line breaks.";
        }
        if (invisible(c)) {
            return "A name cannot hold invisible characters (such as zero-width spaces or direction "
                   "marks): type it again without them.";
        }
        // Catches blanks such as U+00A0 or U+3000, while the plain space passes.
        if (c != ' ' && u_isUWhiteSpace(c)) {
            return "A name may hold only the ordinary space as a blank: type it again with plain spaces.";
        }
        ++codePoints;
    }
    // Length is checked after the scan, so a bad character is reported before length. 41 code
    // points are refused and 40 pass.
    if (codePoints > kLongestName) {
        return "A name has at most " + std::to_string(kLongestName) + " characters.";
    }
    return std::nullopt;
}

std::string validUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        // A negative c marks an ill-formed sequence that U8_NEXT has stepped past. Its bytes
        // become the three-byte UTF-8 form of U+FFFD.
        if (c < 0) {
            out += "\xEF\xBF\xBD";
        } else {
            // A well-formed code point is copied byte for byte from start to i.
            out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        }
    }
    return out;
}

}  // namespace garden::accounts
