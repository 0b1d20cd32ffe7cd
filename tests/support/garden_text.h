#pragma once

#include <map>
#include <string>

namespace garden::testing {

// A garden text from the seed text, the tick-time text and the beds that are not "0;0;0",
// so that a case reads like the game's own examples: gardenText("3", t, {{3, "12;4;2"}}).
std::string gardenText(const std::string& seeds, const std::string& tickTime,
                       const std::map<int, std::string>& beds = {});

// The bed texts of a garden text, 0 to 24 (empty when the text is not 28 elements long).
std::map<int, std::string> bedsOf(const std::string& garden);

}  // namespace garden::testing
