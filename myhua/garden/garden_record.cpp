#include "myhua/garden/garden_record.h"

#include <algorithm>

#include "myhua/frame/failure.h"

namespace garden {

namespace {

void checkBedNumber(int bed) {
    if (bed < 0 || bed >= kBedCount) {
        fail(error::kSubscriptOutOfRange, "Subscript out of range: no bed " + std::to_string(bed));
    }
}

// A bed has the fields 0 to count - 1 (count is at most 3).
void checkBedField(int index, int count) {
    if (index < 0 || index >= count) {
        fail(error::kSubscriptOutOfRange,
             "Subscript out of range: the bed has no field " + std::to_string(index));
    }
}

}  // namespace

bool containsBar(const Value& garden) {
    return !garden.isNull() && garden.toText().find(kPieceSeparator) != std::string::npos;
}

std::vector<std::string> splitGardenText(const Value& garden) {
    if (garden.isNull()) {
        fail(error::kInvalidUseOfNull, "Invalid use of Null: the garden text is null");
    }
    if (!containsBar(garden)) {
        return {};
    }
    return splitAt(garden.toText(), kPieceSeparator);
}

bool isWellFormedGarden(const Value& garden) {
    if (garden.isNull()) {
        return false;
    }
    return isWellFormedGardenText(garden.toText());
}

bool isWellFormedGardenText(std::string_view garden) {
    // A split gives one element more than the text has separators.
    return std::count(garden.begin(), garden.end(), kPieceSeparator) == kHighestPieceIndex;
}

std::optional<int> namedBed(const Value& bedNumber) {
    for (int bed = 0; bed < kBedCount; ++bed) {
        if (bedNumber.equalsNumber(bed)) {
            return bed;
        }
    }
    return std::nullopt;
}

BedFields splitBedText(std::string_view bedText) {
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

Bed::Bed(std::string_view bedText) {
    const BedFields fields = splitBedText(bedText);
    for (count_ = 0; count_ < fields.count; ++count_) {
        fields_[count_] = std::string(fields.text[count_]);
    }
}

const std::string& Bed::fieldText(int index) const {
    checkBedField(index, count_);
    return fields_[index];
}

int Bed::growth() const {
    return textWhole32(growthText());
}
int Bed::kind() const {
    return textWhole32(kindText());
}
int Bed::need() const {
    return textWhole32(needText());
}

std::string_view BedInPlace::fieldText(int index) const {
    checkBedField(index, fields_.count);
    return fields_.text[index];
}

int BedInPlace::growth() const {
    return textWhole32(growthText());
}
int BedInPlace::need() const {
    return textWhole32(fieldText(2));
}

std::string Bed::text(int growth, std::string_view kindText, int need) {
    std::string bed = std::to_string(growth);
    bed += kBedFieldSeparator;
    bed += kindText;
    bed += kBedFieldSeparator;
    bed += std::to_string(need);
    return bed;
}

std::string Bed::seedling(int kind) {
    return text(kSeedlingGrowth, std::to_string(kind), kNoNeed);
}

GardenRecord::GardenRecord(std::vector<std::string> elements) : pieces_(std::move(elements)) {
    if (highestIndex(pieces_) != kHighestPieceIndex) {
        fail(error::kSubscriptOutOfRange, "Subscript out of range: the garden text has " +
                                              std::to_string(pieces_.size()) + " elements, not 28");
    }
    pieces_.pop_back();  // the empty text after the closing "|"
}

GardenRecord GardenRecord::fresh(int seeds, std::string_view tickTime) {
    GardenRecord record;
    record.pieces_.reserve(kPieceCount);
    record.pieces_.push_back(std::to_string(seeds));
    record.pieces_.emplace_back(tickTime);
    for (int bed = 0; bed < kBedCount; ++bed) {
        record.pieces_.push_back(Bed::empty());
    }
    return record;
}

const std::string& GardenRecord::bedText(int bed) const {
    checkBedNumber(bed);
    return pieces_[static_cast<std::size_t>(kFirstBedPiece) + static_cast<std::size_t>(bed)];
}

void GardenRecord::setBed(int bed, std::string bedText) {
    checkBedNumber(bed);
    pieces_[static_cast<std::size_t>(kFirstBedPiece) + static_cast<std::size_t>(bed)] = std::move(bedText);
}

std::string GardenRecord::text() const {
    std::string text;
    text.reserve(200);
    for (const std::string& piece : pieces_) {
        text += piece;
        text += kPieceSeparator;
    }
    return text;
}

}  // namespace garden
