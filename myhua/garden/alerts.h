#pragma once

#include <string>
#include <string_view>

#include "myhua/frame/value.h"

namespace garden::alerts {

// Every message to the player is one script element calling the browser's alert. The texts are
// the game's own, byte for byte ("\n" in them is the two characters backslash and n).

std::string silverTooLow();
std::string reclaimFirst();
std::string reclaimedFirstTime();
std::string reclaimedAgain();
std::string notPlanted(const Value& visitedName);
std::string wrongCare(const Value& need, const Value& actionCode, const Value& bedNumber);
std::string harvestNotRipe();
std::string seedsNotRipe(std::string_view bedText, int growth);
std::string noSeeds();

// A text made safe for a single-quoted JavaScript string inside a script element: it shows as
// typed and cannot end the string or the script. Ordinary text (letters of any script, digits,
// inner blanks) comes back unchanged.
std::string javaScriptStringText(std::string_view text);

}  // namespace garden::alerts
