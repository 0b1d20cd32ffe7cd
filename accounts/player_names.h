#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace garden::accounts {

// The rules for a player's name, shared by sign-up, login and `garden player add`.
//
// A name is kept in Unicode normalization form C, so that "café" typed with a composed é and with
// an e and a combining accent is one name. Invisible characters (format characters such as U+200B,
// U+202E or U+FEFF, and the other default-ignorable ones), control characters, line breaks and blanks
// other than the plain space are refused: they would let two players look alike.

// The name in form C; nothing when the text is not UTF-8.
std::optional<std::string> normalizedName(std::string_view name);

// The most characters (code points) a player's name may have.
inline constexpr std::size_t kLongestName = 40;

// Whether a name (already in form C) is longer than any player's name may be: no account can have
// it, so a login for it is refused before anything is counted or looked up.
bool longerThanAnyName(std::string_view name);

// Why a name (already in form C) cannot be a new player's name, or nothing when it can.
std::optional<std::string> nameProblem(std::string_view name);

// The text with every byte sequence that is not UTF-8 replaced by U+FFFD, so that it may go into JSON.
std::string validUtf8(std::string_view text);

}  // namespace garden::accounts
