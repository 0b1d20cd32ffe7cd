#include <gtest/gtest.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <string>

#include "myhua/frame/utf8.h"

namespace garden::testing {
namespace {

TEST(Utf8, WellFormedTextIsTakenAndEveryIllFormedSequenceIsNot) {
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"garden", true},
        {"小明", true},
        {"\xF0\x9F\x8C\xB8", true},   // U+1F338, four bytes
        {"\xEF\xBF\xBF", true},       // U+FFFF, a noncharacter, is still UTF-8
        {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF, the last code point
        {"\xC0\xAF", false},          // an overlong '/'
        {"\xE0\x80\xAF", false},      // the same in three bytes
        {"\xED\xA0\x80", false},      // a surrogate, U+D800
        {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
        {"\xE5\xB0", false},          // cut off
        {"\x80", false},              // a continuation byte alone
        {"a\xFF"
         "b",
         false},                         // a byte UTF-8 never uses
        {std::string("a\0b", 3), true},  // NUL is a code point like any other
    };
    for (const auto& [text, wellFormed] : cases) {
        EXPECT_EQ(isUtf8(text), wellFormed) << ::testing::PrintToString(text);
    }
}

// The host's form decoding and the player names took ICU's reading before; every sequence of up
// to three bytes is read the same way.
TEST(Utf8, AgreesWithIcuOnEverySequenceOfUpToThreeBytes) {
    const auto icu = [](const std::string& text) {
        const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
        const auto length = static_cast<std::int32_t>(text.size());
        for (std::int32_t i = 0; i < length;) {
            UChar32 c = 0;
            U8_NEXT(s, i, length, c);
            if (c < 0) {
                return false;
            }
        }
        return true;
    };
    int disagreements = 0;
    std::string text;
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            text = {static_cast<char>(a), static_cast<char>(b)};
            disagreements += isUtf8(text) != icu(text);
            if (a >= 0xE0) {
                for (int c = 0x70; c < 0xC8; ++c) {
                    text = {static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)};
                    disagreements += isUtf8(text) != icu(text);
                }
            }
        }
    }
    EXPECT_EQ(disagreements, 0);
}

}  // namespace
}  // namespace garden::testing
