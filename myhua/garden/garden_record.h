#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "myhua/frame/text_split.h"
#include "myhua/frame/value.h"
#include "myhua/garden/garden_rules.h"

namespace garden {

// Whether the garden text holds a "|" at all; a null holds none.
bool containsBar(const Value& garden);

// The garden text split at every "|". A text without "|" (the empty text included) gives no
// elements; a null cannot be split and fails.
std::vector<std::string> splitGardenText(const Value& garden);

// The well-formed test: the text holds a "|" and splits into exactly 28 elements.
bool isWellFormedGarden(const Value& garden);
bool isWellFormedGardenText(std::string_view garden);

// The bed a bed number names: 0 to 24; nothing for any other number, or no whole number at all.
// A bed number without a value counts as 0.
std::optional<int> namedBed(const Value& bedNumber);

// The fields of a bed text as views into it: the text split at ";" up to the need. A text with
// fewer than two ";" has fewer fields (one without any ";", the empty text included); whatever
// follows a third ";" is no field of the bed. Bed and BedInPlace read their fields from here.
struct BedFields {
    static constexpr int kFields = 3;  // growth, kind, need
    std::string_view text[kFields];
    int count = 0;  // the fields the text has, 1 to kFields
};
BedFields splitBedText(std::string_view bedText);

// One bed: growth, kind and need joined by ";".
class Bed {
  public:
    explicit Bed(std::string_view bedText);

    // The field's text as stored, fields 0 to 2; a field the bed lacks fails (subscript out of range).
    const std::string& fieldText(int index) const;
    const std::string& growthText() const { return fieldText(0); }
    const std::string& kindText() const { return fieldText(1); }
    const std::string& needText() const { return fieldText(2); }
    // The fields read as whole numbers.
    int growth() const;
    int kind() const;
    int need() const;

    // Bed texts: growth, kind and need from whole numbers (the kind as stored), a new seedling of
    // a kind, an empty bed.
    static std::string text(int growth, std::string_view kindText, int need);
    static std::string seedling(int kind);
    static std::string empty() { return std::string(kEmptyBed); }

  private:
    std::string fields_[BedFields::kFields];
    int count_ = 0;
};

// A bed read in place, for drawing: the same fields and readings as Bed, and the same failures
// for a field the bed lacks, without copying the bed text apart. The text must outlive it.
class BedInPlace {
  public:
    explicit BedInPlace(std::string_view bedText) : fields_(splitBedText(bedText)) {}

    // Fields 0 to 2, as Bed::fieldText.
    std::string_view fieldText(int index) const;
    std::string_view growthText() const { return fieldText(0); }
    std::string_view kindText() const { return fieldText(1); }
    int growth() const;
    int need() const;

  private:
    BedFields fields_;
};

// The garden record: the 27 pieces of a well-formed garden text. Piece 0 is the seed count,
// piece 1 the tick time, pieces 2 to 26 the beds 0 to 24. Every garden text the garden writes is
// built here: pieces that are not set are copied character for character.
class GardenRecord {
  public:
    // Takes the elements of a split; anything but 28 of them fails.
    explicit GardenRecord(std::vector<std::string> elements);
    static GardenRecord parse(const Value& garden) { return GardenRecord(splitGardenText(garden)); }
    // A reclaimed garden: the seeds, the tick time and 25 empty beds.
    static GardenRecord fresh(int seeds, std::string_view tickTime);

    const std::string& seedsText() const { return pieces_[kSeedsPiece]; }
    const std::string& tickTimeText() const { return pieces_[kTickTimePiece]; }
    // A bed by number 0 to 24; other numbers fail (subscript out of range).
    const std::string& bedText(int bed) const;
    Bed bed(int bed) const { return Bed(bedText(bed)); }

    void setSeeds(std::string seedsText) { pieces_[kSeedsPiece] = std::move(seedsText); }
    void setTickTime(std::string tickTimeText) { pieces_[kTickTimePiece] = std::move(tickTimeText); }
    // Bed numbers outside 0 to 24 fail (subscript out of range).
    void setBed(int bed, std::string bedText);

    // The garden text: the 27 pieces, each followed by "|".
    std::string text() const;

  private:
    GardenRecord() = default;
    std::vector<std::string> pieces_;
};

}  // namespace garden
