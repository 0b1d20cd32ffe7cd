#pragma once

#include <string>
#include <string_view>

// UTF-8, as the component keeps every text, and UTF-16, as the wide-character interfaces of ODBC
// and COM take it.

namespace garden::store {

// Bytes that are not UTF-8 become U+FFFD each.
std::u16string utf8ToUtf16(std::string_view utf8);
// A lone surrogate becomes U+FFFD.
std::string utf16ToUtf8(std::u16string_view utf16);

}  // namespace garden::store
