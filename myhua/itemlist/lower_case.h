#pragma once

#include <string>
#include <string_view>

#include "myhua/frame/value.h"

namespace garden {

// Lower case letter by letter: every letter with a simple lower-case mapping in Unicode
// (A-Z, À, Σ, Д, ...) becomes that one letter; everything else, bytes that are not UTF-8
// included, stays as it is.
std::string lowerCase(std::string_view utf8);

// The same on a value: null stays null, anything else becomes text.
Value lowerCase(const Value& v);

}  // namespace garden
