#pragma once

#include <array>
#include <cstdint>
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

// How many elements splitGardenText gives, without splitting: one more than the text has "|",
// none for a text without any; a null fails as it does.
int gardenElementCount(const Value& garden);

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
inline BedFields splitBedText(std::string_view bedText) {
    // One pass over the few characters of a bed, up to the separator after the need.
    BedFields fields;
    std::size_t start = 0;
    for (std::size_t i = 0; i < bedText.size(); ++i) {
        if (bedText[i] == kBedFieldSeparator) {
            fields.text[fields.count++] = bedText.substr(start, i - start);
            start = i + 1;
            if (fields.count == BedFields::kFields) {
                return fields;
            }
        }
    }
    fields.text[fields.count++] = bedText.substr(start);
    return fields;
}

// A text of one to nine digits and nothing else, as its number, which is what textWhole32 and
// parseNumber read from it; -1 for any other text, which they are left to read.
inline int plainWhole(std::string_view text) {
    constexpr std::size_t kMostDigits = 9;
    if (text.empty() || text.size() > kMostDigits) {
        return -1;
    }
    int n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return -1;
        }
        n = n * 10 + (c - '0');
    }
    return n;
}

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
    std::string_view fieldText(int index) const {
        if (index < 0 || index >= fields_.count) {
            failMissingField(index);
        }
        return fields_.text[index];
    }
    std::string_view growthText() const { return fieldText(0); }
    std::string_view kindText() const { return fieldText(1); }
    int growth() const { return whole(growthText()); }
    int need() const { return whole(fieldText(2)); }

  private:
    static int whole(std::string_view field) {
        const int n = plainWhole(field);
        return n >= 0 ? n : textWhole32(field);
    }
    [[noreturn]] static void failMissingField(int index);

    BedFields fields_;
};

// The garden record: the 27 pieces of a well-formed garden text, read in place. Piece 0 is the
// seed count, piece 1 the tick time, pieces 2 to 26 the beds 0 to 24. The record keeps the text
// once, up to its 27th "|", and where each piece starts in it; a piece that is set is written
// into that text, so every piece that is not set stays character for character as it was. Every
// garden text the garden writes is built here.
class GardenRecord {
  public:
    // Takes the elements of a split; anything but 28 of them fails.
    explicit GardenRecord(const std::vector<std::string>& elements);
    // The garden text split at every "|": a null fails as splitGardenText does, and so does
    // anything but 28 elements, as the constructor above.
    static GardenRecord parse(const Value& garden);
    // A reclaimed garden: the seeds, the tick time and 25 empty beds.
    static GardenRecord fresh(int seeds, std::string_view tickTime);

    // Views into the record: they hold until the record changes or goes.
    std::string_view seedsText() const { return piece(kSeedsPiece); }
    std::string_view tickTimeText() const { return piece(kTickTimePiece); }
    // A bed by number 0 to 24; other numbers fail (subscript out of range).
    std::string_view bedText(int bed) const;
    Bed bed(int bed) const { return Bed(bedText(bed)); }

    void setSeeds(std::string_view seedsText) { setPiece(kSeedsPiece, seedsText); }
    void setTickTime(std::string_view tickTimeText) { setPiece(kTickTimePiece, tickTimeText); }
    // Bed numbers outside 0 to 24 fail (subscript out of range).
    void setBed(int bed, std::string_view bedText);

    // The garden text: the 27 pieces, each followed by "|".
    const std::string& text() const { return text_; }

  private:
    GardenRecord() = default;
    std::string_view piece(int index) const {
        return std::string_view(text_).substr(starts_[index], starts_[index + 1] - starts_[index] - 1);
    }
    void setPiece(int index, std::string_view pieceText);

    std::string text_;
    // Where piece i starts; piece i ends with the "|" before starts_[i + 1].
    std::array<std::size_t, kPieceCount + 1> starts_{};
};

}  // namespace garden
