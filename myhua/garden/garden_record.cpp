/*
 * Reads and writes the garden text: kPieceCount pieces, each ended by "|", so a split gives one
 * element more than there are pieces. GardenRecord keeps that text once, with starts_ holding
 * where each piece begins. Reading a piece is a view into the text. Setting a piece replaces its
 * span and moves every later start by the change in length. Bed splits one bed piece at its field
 * separator into growth, kind and need. A null text, a wrong element count, a bed number outside
 * the beds or a missing bed field all end in fail with its error code.
 */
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
[[noreturn]] void failNoField(int index) {
    fail(error::kSubscriptOutOfRange,
         "Subscript out of range: the bed has no field " + std::to_string(index));
}

void checkBedField(int index, int count) {
    if (index < 0 || index >= count) {
        failNoField(index);
    }
}

}  // namespace

bool containsBar(const Value& garden) {
    // A null counts as holding no "|" here, where splitGardenText and gardenElementCount fail on
    // it.
    return !garden.isNull() && garden.toText().find(kPieceSeparator) != std::string::npos;
}

namespace {

// The garden text, which must not be null.
std::string gardenTextOf(const Value& garden) {
    if (garden.isNull()) {
        fail(error::kInvalidUseOfNull, "Invalid use of Null: the garden text is null");
    }
    return garden.toText();
}

// A split gives one element more than the text has "|", and none for a text without any.
[[noreturn]] void failElementCount(std::size_t elements) {
    fail(error::kSubscriptOutOfRange,
         "Subscript out of range: the garden text has " + std::to_string(elements) + " elements, not 28");
}

}  // namespace

std::vector<std::string> splitGardenText(const Value& garden) {
    const std::string text = gardenTextOf(garden);
    // A text without a separator gives no elements at all, not one; gardenElementCount answers 0
    // for the same text.
    if (text.find(kPieceSeparator) == std::string::npos) {
        return {};
    }
    return splitAt(text, kPieceSeparator);
}

int gardenElementCount(const Value& garden) {
    if (garden.isNull()) {
        fail(error::kInvalidUseOfNull, "Invalid use of Null: the garden text is null");
    }
    // When the value already holds its text, it is read in place without a copy. Otherwise the
    // converted text is kept in the local converted, so the reference stays valid.
    const std::string* inPlace = garden.textInPlace();
    const std::string converted = inPlace == nullptr ? garden.toText() : std::string();
    const std::string& text = inPlace == nullptr ? converted : *inPlace;
    const auto bars = std::count(text.begin(), text.end(), kPieceSeparator);
    // Example: "a|b|" has two bars, so this gives 3; "ab" has none, so it gives 0.
    return bars == 0 ? 0 : static_cast<int>(bars) + 1;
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
    // Each bed number is tried with equalsNumber, so a number that is not whole, or that lies
    // outside the beds, matches none.
    for (int bed = 0; bed < kBedCount; ++bed) {
        if (bedNumber.equalsNumber(bed)) {
            return bed;
        }
    }
    return std::nullopt;
}

Bed::Bed(std::string_view bedText) {
    const BedFields fields = splitBedText(bedText);
    // The loop itself advances count_, so it ends equal to fields.count. The slots after it stay
    // empty strings, and fieldText refuses them.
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

void BedInPlace::failMissingField(int index) {
    failNoField(index);
}

std::string Bed::text(int growth, std::string_view kindText, int need) {
    // Example: text(3, "7", 0) gives "3;7;0". The kind is joined in as given, not reread as a
    // number.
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

GardenRecord::GardenRecord(const std::vector<std::string>& elements) {
    // Requires exactly 28 elements. The 28th, after the last "|", is not copied.
    if (highestIndex(elements) != kHighestPieceIndex) {
        failElementCount(elements.size());
    }
    // The empty text after the closing "|" is no piece.
    std::size_t size = 0;
    for (int i = 0; i < kPieceCount; ++i) {
        // starts_[0] stays 0 from its value-initialization. Each piece adds its length plus one
        // for its "|", so pieces "3" and "t" give starts 0, 2, 4.
        size += elements[static_cast<std::size_t>(i)].size() + 1;
        starts_[i + 1] = size;
    }
    text_.reserve(size);
    for (int i = 0; i < kPieceCount; ++i) {
        text_ += elements[static_cast<std::size_t>(i)];
        text_ += kPieceSeparator;
    }
}

GardenRecord GardenRecord::parse(const Value& garden) {
    GardenRecord record;
    record.text_ = gardenTextOf(garden);
    // One pass: where each piece starts, and how many "|" there are in all.
    std::size_t bars = 0;
    const std::string& text = record.text_;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == kPieceSeparator) {
            // Bars after the kPieceCount-th are still counted but not recorded, so starts_ is
            // never written past its end. The count test below then refuses the text.
            if (++bars <= static_cast<std::size_t>(kPieceCount)) {
                record.starts_[bars] = i + 1;
            }
        }
    }
    if (bars != static_cast<std::size_t>(kHighestPieceIndex)) {
        // The message gives the element count a split would give: bars + 1, or 0 when there are
        // none.
        failElementCount(bars == 0 ? 0 : bars + 1);
    }
    // Whatever follows the last "|" is the 28th element, no piece: it is not kept.
    record.text_.resize(record.starts_[kPieceCount]);
    return record;
}

GardenRecord GardenRecord::fresh(int seeds, std::string_view tickTime) {
    GardenRecord record;
    record.text_.reserve(32 + tickTime.size() + kBedCount * (kEmptyBed.size() + 1));
    int piece = 0;
    // Each add appends the piece and its "|", then records where the next piece starts, so starts_
    // keeps pace with text_ as it grows.
    auto add = [&record, &piece](std::string_view pieceText) {
        record.text_ += pieceText;
        record.text_ += kPieceSeparator;
        record.starts_[++piece] = record.text_.size();
    };
    add(std::to_string(seeds));
    add(tickTime);
    for (int bed = 0; bed < kBedCount; ++bed) {
        add(kEmptyBed);
    }
    return record;
}

std::string_view GardenRecord::bedText(int bed) const {
    checkBedNumber(bed);
    // Bed b is piece kFirstBedPiece + b. The number is checked first, so piece() never reads
    // outside starts_.
    return piece(kFirstBedPiece + bed);
}

void GardenRecord::setBed(int bed, std::string_view bedText) {
    checkBedNumber(bed);
    setPiece(kFirstBedPiece + bed, bedText);
}

void GardenRecord::setPiece(int index, std::string_view pieceText) {
    const std::size_t start = starts_[index];
    // The length leaves out the piece's trailing "|", which stays in place.
    const std::size_t length = starts_[index + 1] - start - 1;
    text_.replace(start, length, pieceText);
    // Unsigned arithmetic: replacing "10" (length 2) by "9" makes grown the largest size_t. Adding
    // it to each later start then takes one away modulo size_t, which moves every start back by
    // one as it should.
    const std::size_t grown = pieceText.size() - length;  // wraps when it shrinks
    // The loop also moves starts_[kPieceCount], the end of the text, so it keeps equal to
    // text_.size().
    for (int i = index + 1; i <= kPieceCount; ++i) {
        starts_[i] += grown;
    }
}

}  // namespace garden
