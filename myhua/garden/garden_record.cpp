#include "myhua/garden/garden_record.h"

#include "myhua/frame/failure.h"

namespace garden {

bool containsBar(const Value& garden) {
    return !garden.isNull() && garden.toText().find('|') != std::string::npos;
}

std::vector<std::string> splitGardenText(const Value& garden) {
    if (garden.isNull()) {
        fail(error::kInvalidUseOfNull, "Invalid use of Null: the garden text is null");
    }
    if (!containsBar(garden)) {
        return {};
    }
    return splitAt(garden.toText(), '|');
}

bool isWellFormedGarden(const Value& garden) {
    return containsBar(garden) && highestIndex(splitAt(garden.toText(), '|')) == kHighestPieceIndex;
}

const std::string& GardenSlot::fieldText(int index) const {
    if (index < 0 || index >= static_cast<int>(fields_.size())) {
        fail(error::kSubscriptOutOfRange,
             "Subscript out of range: the bed has no field " + std::to_string(index));
    }
    return fields_[static_cast<std::size_t>(index)];
}

int GardenSlot::growth() const {
    return Value::text(growthText()).toWhole32();
}
int GardenSlot::kind() const {
    return Value::text(kindText()).toWhole32();
}
int GardenSlot::need() const {
    return Value::text(needText()).toWhole32();
}

GardenRecord::GardenRecord(std::vector<std::string> elements) : pieces_(std::move(elements)) {
    if (highestIndex(pieces_) != kHighestPieceIndex) {
        fail(error::kSubscriptOutOfRange, "Subscript out of range: the garden text has " +
                                              std::to_string(pieces_.size()) + " elements, not 28");
    }
}

const std::string& GardenRecord::piece(int index) const {
    if (index < 0 || index > kHighestPieceIndex) {
        fail(error::kSubscriptOutOfRange, "Subscript out of range: no garden piece " + std::to_string(index));
    }
    return pieces_[static_cast<std::size_t>(index)];
}

std::string GardenRecord::rebuilt(const std::vector<std::pair<int, std::string>>& replaced) const {
    std::string text;
    text.reserve(200);
    for (int i = 0; i < kPieceCount; ++i) {
        const std::string* piece = &pieces_[static_cast<std::size_t>(i)];
        for (const auto& [index, newText] : replaced) {
            if (index == i) {
                piece = &newText;
            }
        }
        text += *piece;
        text += '|';
    }
    return text;
}

std::string bedText(int growth, std::string_view kindText, int need) {
    return std::to_string(growth) + ";" + std::string(kindText) + ";" + std::to_string(need);
}

}  // namespace garden
