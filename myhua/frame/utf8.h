#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// UTF-8, as the component keeps every text: one code point read and one written. What to do with
// bytes that are not UTF-8 is the caller's choice (kept as they are, or replaced).

namespace garden {

// The code point that starts at text[at] and the number of its bytes in `length`; nothing when
// text[at] starts no well-formed sequence (an overlong form, a surrogate, beyond U+10FFFF, cut off).
std::optional<char32_t> decodeUtf8(std::string_view text, std::size_t at, std::size_t& length);

// Whether the whole text is well-formed UTF-8, as decodeUtf8 reads it.
bool isUtf8(std::string_view text);

// Appends a code point (at most U+10FFFF, no surrogate) in UTF-8.
void appendUtf8(std::string& out, char32_t c);

}  // namespace garden
