#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "myhua/frame/text_split.h"
#include "myhua/frame/value.h"

namespace garden {

// The five flower kinds; the name is the item a harvest adds to the item list.
inline constexpr std::string_view kFlowerNames[5] = {"烈焰", "忧梦", "香芸", "冰雪", "逸韵"};

inline constexpr int kBedCount = 25;
inline constexpr int kPieceCount = 27;         // seeds, tickTime and the 25 beds, each followed by "|"
inline constexpr int kHighestPieceIndex = 27;  // a well-formed text splits into elements 0 to 27

// Whether the garden text holds a "|" at all; a null holds none.
bool containsBar(const Value& garden);

// The garden text split at every "|". A text without "|" (the empty text included) gives no
// elements; a null cannot be split and fails.
std::vector<std::string> splitGardenText(const Value& garden);

// The well-formed test: the text holds a "|" and splits into exactly 28 elements.
bool isWellFormedGarden(const Value& garden);

// One bed: growth, kind and need joined by ";".
class GardenSlot {
  public:
    explicit GardenSlot(std::string_view bedText) : fields_(splitAt(bedText, ';')) {}

    // The field's text as stored; a field the bed lacks fails (subscript out of range).
    const std::string& fieldText(int index) const;
    const std::string& growthText() const { return fieldText(0); }
    const std::string& kindText() const { return fieldText(1); }
    const std::string& needText() const { return fieldText(2); }
    // The fields read as whole numbers.
    int growth() const;
    int kind() const;
    int need() const;

  private:
    std::vector<std::string> fields_;
};

// The garden record: elements 0 to 27 of a well-formed garden text. Piece 0 is the seed count,
// piece 1 the tick time, pieces 2 to 26 the beds 0 to 24; element 27 is never copied.
class GardenRecord {
  public:
    // Takes the elements of a split; anything but 28 of them fails.
    explicit GardenRecord(std::vector<std::string> elements);
    static GardenRecord parse(const Value& garden) { return GardenRecord(splitGardenText(garden)); }

    // A piece by index 0 to 27; other indexes fail (subscript out of range).
    const std::string& piece(int index) const;
    const std::string& seedsText() const { return piece(0); }
    const std::string& tickTimeText() const { return piece(1); }
    const std::string& bedText(int bed) const { return piece(bed + 2); }
    GardenSlot slot(int bed) const { return GardenSlot(bedText(bed)); }

    // The text rebuilt from pieces 0 to 26, each followed by "|": the given pieces replaced,
    // every other piece copied character for character.
    std::string rebuilt(const std::vector<std::pair<int, std::string>>& replaced = {}) const;

  private:
    std::vector<std::string> pieces_;
};

// A bed text from whole numbers.
std::string bedText(int growth, std::string_view kindText, int need);

}  // namespace garden
