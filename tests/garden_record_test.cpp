// The garden record: the well-formed test, the pieces and beds of a garden text, and the rebuild.

#include <gtest/gtest.h>

#include "tests/support/failure_code.h"

#include <string>

#include "myhua/frame/failure.h"
#include "myhua/garden/garden_record.h"
#include "tests/support/garden_text.h"

namespace garden::testing {
namespace {

constexpr const char* kTime = "2026-12-12 09:00:00";

std::string withBeds(int count) {
    std::string text = std::string("3|") + kTime + "|";
    for (int i = 0; i < count; ++i) {
        text += "0;0;0|";
    }
    return text;
}

TEST(GardenRecordWellFormed, TellsAGardenFromNone) {
    struct Case {
        const char* what;
        Value text;
        bool wellFormed;
    } cases[] = {
        {"freshly reclaimed", Value::text(withBeds(25)), true},
        {"28th element not empty", Value::text(withBeds(25) + "tail"), true},
        {"27 empty pieces", Value::text(std::string(27, '|')), true},
        {"24 beds", Value::text(withBeds(24)), false},
        {"26 beds", Value::text(withBeds(26)), false},
        {"no final bar", Value::text(withBeds(25).substr(0, withBeds(25).size() - 1)), false},
        {"no bar", Value::text("3;2026;0;0;0"), false},
        {"empty text", Value::text(""), false},
        {"null", Value::null(), false},
        {"never set", Value::empty(), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isWellFormedGarden(c.text), c.wellFormed) << c.what;
    }
}

TEST(GardenRecordSplit, ATextWithoutABarGivesNoElementsAndANullFails) {
    EXPECT_TRUE(splitGardenText(Value::text("")).empty());
    EXPECT_TRUE(splitGardenText(Value::text("3;0;0")).empty());
    EXPECT_EQ(splitGardenText(Value::text("a|b|")), (std::vector<std::string>{"a", "b", ""}));
    EXPECT_EQ(failureCode([] { splitGardenText(Value::null()); }), error::kInvalidUseOfNull);
}

TEST(GardenRecordParse, AFreshGardenHasItsSeedsTimeAnd25EmptyBeds) {
    const GardenRecord record = GardenRecord::parse(Value::text(gardenText("3", kTime)));
    EXPECT_EQ(record.seedsText(), "3");
    EXPECT_EQ(record.tickTimeText(), kTime);
    for (int bed = 0; bed < 25; ++bed) {
        const GardenSlot slot = record.slot(bed);
        EXPECT_EQ(slot.growth(), 0) << bed;
        EXPECT_EQ(slot.kind(), 0) << bed;
        EXPECT_EQ(slot.need(), 0) << bed;
    }
}

TEST(GardenRecordParse, BedNumberAddressesPieceTwoOn) {
    const GardenRecord record =
        GardenRecord::parse(Value::text(gardenText("1", kTime, {{0, "5;1;2"}, {24, "9;4;0"}})));
    EXPECT_EQ(record.piece(2), "5;1;2");
    EXPECT_EQ(record.bedText(0), "5;1;2");
    EXPECT_EQ(record.bedText(24), "9;4;0");
    EXPECT_EQ(record.piece(26), "9;4;0");
    EXPECT_EQ(record.piece(27), "");
    EXPECT_EQ(failureCode([&] { record.piece(28); }), error::kSubscriptOutOfRange);
    EXPECT_EQ(failureCode([&] { record.piece(-1); }), error::kSubscriptOutOfRange);
}

TEST(GardenRecordParse, AnythingButTwentyEightElementsFails) {
    EXPECT_EQ(failureCode([] { GardenRecord::parse(Value::text(withBeds(24))); }),
              error::kSubscriptOutOfRange);
    EXPECT_EQ(failureCode([] { GardenRecord::parse(Value::text(withBeds(26))); }),
              error::kSubscriptOutOfRange);
    EXPECT_EQ(failureCode([] { GardenRecord::parse(Value::text("")); }), error::kSubscriptOutOfRange);
}

TEST(GardenSlot, ReadsItsFieldsAsStoredAndAsWholeNumbers) {
    const GardenSlot slot("07;3;2");
    EXPECT_EQ(slot.growthText(), "07");
    EXPECT_EQ(slot.kindText(), "3");
    EXPECT_EQ(slot.growth(), 7);
    EXPECT_EQ(slot.kind(), 3);
    EXPECT_EQ(slot.need(), 2);

    struct Case {
        const char* bed;
        int code;
    } failing[] = {
        {"1;2", error::kSubscriptOutOfRange},  // no need field
        {"x;2;0", error::kTypeMismatch},
        {"", error::kTypeMismatch},
    };
    for (const auto& c : failing) {
        EXPECT_EQ(failureCode([&] {
                      const GardenSlot s(c.bed);
                      s.growth();
                      s.need();
                  }),
                  c.code)
            << c.bed;
    }
}

TEST(GardenRecordRebuild, ChangesOnlyTheReplacedPieceAndCopiesTheRestAsStored) {
    // Pieces in shapes the component never writes itself, to show they are copied, not reformatted.
    const std::string stored =
        gardenText("03", "1/5/2026 7:08 PM", {{0, "07;3;2"}, {1, "12;4;2"}, {24, "100; 2 ;0"}});
    const GardenRecord record = GardenRecord::parse(Value::text(stored));

    EXPECT_EQ(record.rebuilt(), stored);

    // Care on bed 0: the growth rewritten as a whole number, the kind text copied.
    const GardenSlot bed0 = record.slot(0);
    const std::string cared = record.rebuilt({{2, bedText(bed0.growth() + 1, bed0.kindText(), 0)}});
    EXPECT_EQ(cared, gardenText("03", "1/5/2026 7:08 PM", {{0, "8;3;0"}, {1, "12;4;2"}, {24, "100; 2 ;0"}}));
}

TEST(GardenRecordRebuild, DropsA28thElementAndAlwaysEndsWithABar) {
    const std::string stored = gardenText("3", kTime) + "left over";
    const GardenRecord record = GardenRecord::parse(Value::text(stored));
    const std::string rebuilt = record.rebuilt({{0, "2"}, {1, "2026-12-12 10:00:00"}});
    EXPECT_EQ(rebuilt, gardenText("2", "2026-12-12 10:00:00"));
    EXPECT_TRUE(isWellFormedGarden(Value::text(rebuilt)));
}

TEST(GardenBedText, JoinsWholeNumbersAndTheKindTextAsGiven) {
    EXPECT_EQ(bedText(0, "0", 0), "0;0;0");
    EXPECT_EQ(bedText(8, "3", 0), "8;3;0");
    EXPECT_EQ(bedText(1, "04", 2), "1;04;2");
}

}  // namespace
}  // namespace garden::testing
