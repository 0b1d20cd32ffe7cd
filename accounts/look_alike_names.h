#pragma once

// Names that look the same on a page: "Ａｄｍｉｎ" and "Admin", "BOB" and "bob", a Cyrillic "а"
// and a Latin "a". A new player whose name looks like an existing player's could pose as that
// player on the visit page, so sign-up and `garden player add` refuse it; rows that exist stay.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "store/account_book.h"

namespace garden::accounts {

// The key under which look-alike names meet: the name folded to compatibility form and case
// (NFKC_Casefold, so full-width letters and capitals count as the plain small ones), then reduced
// to its skeleton in the sense of Unicode TR39 (ICU's spoof checker: letters of other scripts that
// look like Latin ones count as those). Nothing when the text is not UTF-8 or ICU fails.
std::optional<std::string> lookAlikeKey(std::string_view name);

// Gives every player without a key its key (rows made before the keys were kept, or by other
// software), a page at a time; `progress` hears the number keyed so far after each page. The
// number keyed.
std::size_t keyEveryName(store::AccountBook& book, const std::function<void(std::size_t)>& progress = {});

// What a person is told when a new name looks like `existing`'s.
std::string lookAlikeMessage(std::string_view name, std::string_view existing);

}  // namespace garden::accounts
