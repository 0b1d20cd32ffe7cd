#pragma once

#include <array>
#include <string_view>

// The rules of the garden in one place: what a garden text holds, how many beds and kinds there
// are, what a flower may ask for and when it is ripe.

namespace garden {

// The five flower kinds, numbered 0 to 4; the name is the item a harvest adds to the item list.
inline constexpr std::array<std::string_view, 5> kFlowerNames = {"烈焰", "忧梦", "香芸", "冰雪", "逸韵"};
inline constexpr int kFlowerKinds = static_cast<int>(kFlowerNames.size());

// A plot has 25 beds, numbered 0 to 24.
inline constexpr int kBedCount = 25;

// The garden text: the seed count, the tick time and the 25 beds, each piece followed by "|".
// Split at "|", a well-formed text gives 28 elements: the 27 pieces and the empty text after the
// closing "|", which is never copied.
inline constexpr int kSeedsPiece = 0;
inline constexpr int kTickTimePiece = 1;
inline constexpr int kFirstBedPiece = 2;
inline constexpr int kPieceCount = kFirstBedPiece + kBedCount;  // 27
inline constexpr int kHighestPieceIndex = kPieceCount;          // 27: the empty element after the last "|"
inline constexpr char kPieceSeparator = '|';

// A bed: growth, kind and need joined by ";".
inline constexpr char kBedFieldSeparator = ';';
inline constexpr std::string_view kEmptyBed = "0;0;0";
// A new seedling: growth 1, the drawn kind, no need yet.
inline constexpr int kSeedlingGrowth = 1;

// What a growing flower may ask for: need 1 to 4, answered by the care action of the same code.
// Need 0 asks for nothing.
inline constexpr int kNoNeed = 0;
inline constexpr int kFirstNeed = 1;
inline constexpr int kLastNeed = 4;
inline constexpr int kNeedCount = kLastNeed - kFirstNeed + 1;

// A flower is ripe at growth 100 ("above 99"): care no longer moves it, the growth tick passes it
// by, it is drawn as ripe, and harvest and seed collection take it.
inline constexpr int kRipeGrowth = 100;
constexpr bool isRipe(int growth) {
    return growth >= kRipeGrowth;
}
// Growing: sown (growth above 0) and not yet ripe.
constexpr bool isGrowing(int growth) {
    return growth != 0 && !isRipe(growth);
}

}  // namespace garden
