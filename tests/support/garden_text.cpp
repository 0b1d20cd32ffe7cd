/*
 * Writes and reads the pipe-separated garden text: the seed text, the tick time, then 25 bed
 * texts.
 */
#include "tests/support/garden_text.h"

#include "myhua/frame/text_split.h"

namespace garden::testing {

std::string gardenText(const std::string& seeds, const std::string& tickTime,
                       const std::map<int, std::string>& beds) {
    std::string text = seeds + "|" + tickTime + "|";
    for (int bed = 0; bed < 25; ++bed) {
        auto it = beds.find(bed);
        text += (it == beds.end() ? std::string("0;0;0") : it->second) + "|";
    }
    return text;
}

std::map<int, std::string> bedsOf(const std::string& garden) {
    std::map<int, std::string> beds;
    const auto pieces = splitAt(garden, '|');
    // Seeds, tick time, 25 beds and the piece after the trailing separator that gardenText writes
    // make 28; any other count gives an empty map.
    if (pieces.size() != 28) {
        return beds;
    }
    for (int bed = 0; bed < 25; ++bed) {
        beds[bed] = pieces[static_cast<std::size_t>(bed + 2)];
    }
    return beds;
}

}  // namespace garden::testing
