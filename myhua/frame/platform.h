#pragma once

#include <string>
#include <string_view>

#include "myhua/frame/date_time.h"

// What the component needs of the platform it runs on, and nothing else: the local clock and the
// lower-casing of letters. One implementation file per platform.

namespace garden::platform {

// The server's local time now, to the second.
LocalDateTime localNow();

// Lower case letter by letter: every letter with a simple lower-case mapping in Unicode
// (A-Z, À, Σ, Д, ...) becomes that one letter; everything else, bytes that are not UTF-8
// included, stays as it is.
std::string lowerCaseLetters(std::string_view utf8);

}  // namespace garden::platform
