#pragma once

#include <string_view>

namespace garden::store {

// Whether an SQL text holds at most one statement: nothing but blanks and semicolons follows the
// first semicolon that stands outside a quoted literal or a quoted name. Drivers differ in what
// they make of a second statement; the store refuses it before any driver sees it.
bool holdsOneStatement(std::string_view sql);

}  // namespace garden::store
