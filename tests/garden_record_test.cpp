// The garden record: the well-formed test, the pieces and beds of a garden text, and the rebuild.

#include <gtest/gtest.h>

#include "tests/support/failure_code.h"

#include <algorithm>
#include <string>
#include <vector>

#include "myhua/frame/failure.h"
#include "myhua/frame/text_split.h"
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

TEST(GardenRecordSplit, TheElementCountIsTheSplitsSize) {
    for (const Value& garden :
         {Value::text(""), Value::text("3;0;0"), Value::text("a|b|"), Value::text("|"),
          Value::text(withBeds(25)), Value::text(withBeds(25) + "x|"), Value::integer(7), Value::empty()}) {
        EXPECT_EQ(gardenElementCount(garden), static_cast<int>(splitGardenText(garden).size()))
            << garden.toText();
    }
    EXPECT_EQ(gardenElementCount(Value::text(withBeds(25))), 28);
    EXPECT_EQ(failureCode([] { gardenElementCount(Value::null()); }), error::kInvalidUseOfNull);
}

TEST(GardenRecordParse, AFreshGardenHasItsSeedsTimeAnd25EmptyBeds) {
    const GardenRecord record = GardenRecord::parse(Value::text(gardenText("3", kTime)));
    EXPECT_EQ(record.seedsText(), "3");
    EXPECT_EQ(record.tickTimeText(), kTime);
    for (int bed = 0; bed < 25; ++bed) {
        const Bed slot = record.bed(bed);
        EXPECT_EQ(slot.growth(), 0) << bed;
        EXPECT_EQ(slot.kind(), 0) << bed;
        EXPECT_EQ(slot.need(), 0) << bed;
    }
}

TEST(GardenRecordParse, BedNumberAddressesPieceTwoOn) {
    const GardenRecord record =
        GardenRecord::parse(Value::text(gardenText("1", kTime, {{0, "5;1;2"}, {24, "9;4;0"}})));
    const std::vector<std::string> pieces = splitGardenText(Value::text(record.text()));
    EXPECT_EQ(pieces.at(2), "5;1;2");
    EXPECT_EQ(record.bedText(0), "5;1;2");
    EXPECT_EQ(record.bedText(24), "9;4;0");
    EXPECT_EQ(pieces.at(26), "9;4;0");
    EXPECT_EQ(pieces.at(27), "");
    EXPECT_EQ(failureCode([&] { record.bedText(25); }), error::kSubscriptOutOfRange);
    EXPECT_EQ(failureCode([&] { record.bedText(-1); }), error::kSubscriptOutOfRange);
    GardenRecord changed = record;
    EXPECT_EQ(failureCode([&] { changed.setBed(25, "1;0;0"); }), error::kSubscriptOutOfRange);
    EXPECT_EQ(failureCode([&] { changed.setBed(-1, "1;0;0"); }), error::kSubscriptOutOfRange);
    EXPECT_EQ(changed.text(), record.text());
}

TEST(GardenRecordParse, AnythingButTwentyEightElementsFails) {
    EXPECT_EQ(failureCode([] { GardenRecord::parse(Value::text(withBeds(24))); }),
              error::kSubscriptOutOfRange);
    EXPECT_EQ(failureCode([] { GardenRecord::parse(Value::text(withBeds(26))); }),
              error::kSubscriptOutOfRange);
    EXPECT_EQ(failureCode([] { GardenRecord::parse(Value::text("")); }), error::kSubscriptOutOfRange);
}

TEST(GardenBed, ReadsItsFieldsAsStoredAndAsWholeNumbers) {
    const Bed slot("07;3;2");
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
                      const Bed s(c.bed);
                      s.growth();
                      s.need();
                  }),
                  c.code)
            << c.bed;
    }
}

// The drawing reads beds in place; every reading, and every failure, is the one Bed gives.
TEST(GardenBedInPlace, ReadsAndFailsAsBedDoes) {
    for (const std::string text : {"50;1;2", "07;3;0", "1;2", "7", "", ";;", "x;y;z", "1;2;3;4", " 5 ;k; 2.5",
                                   "99999999999;1;1", "1;2;-3"}) {
        const Bed bed(text);
        const BedInPlace inPlace(text);
        for (int field = 0; field < 3; ++field) {
            std::string expected;
            std::string got;
            EXPECT_EQ(failureCode([&] { got = std::string(inPlace.fieldText(field)); }),
                      failureCode([&] { expected = bed.fieldText(field); }))
                << text << " field " << field;
            EXPECT_EQ(got, expected) << text << " field " << field;
        }
        int expected = 0;
        int got = 0;
        EXPECT_EQ(failureCode([&] { got = inPlace.growth(); }), failureCode([&] { expected = bed.growth(); }))
            << text;
        EXPECT_EQ(got, expected) << text;
        EXPECT_EQ(failureCode([&] { got = inPlace.need(); }), failureCode([&] { expected = bed.need(); }))
            << text;
        EXPECT_EQ(got, expected) << text;
    }
}

// A bed's fields are the first three pieces of the text split at ";"; a fourth ";" and what
// follows it are no field, and an empty text is one empty field, as splitAt gives it.
TEST(GardenBedFields, AreTheFirstThreePiecesOfTheSplit) {
    struct Case {
        const char* text;
        std::vector<std::string> fields;
    } cases[] = {
        {"50;1;2", {"50", "1", "2"}}, {"", {""}},           {"7", {"7"}},
        {"1;2", {"1", "2"}},          {";;", {"", "", ""}}, {"1;2;3;4;5", {"1", "2", "3"}},
        {"1;2;3;", {"1", "2", "3"}},  {";", {"", ""}},      {" 5 ;k; 2.5", {" 5 ", "k", " 2.5"}},
    };
    for (const auto& c : cases) {
        const BedFields fields = splitBedText(c.text);
        std::vector<std::string> got;
        for (int i = 0; i < fields.count; ++i) {
            got.emplace_back(fields.text[i]);
        }
        EXPECT_EQ(got, c.fields) << c.text;
        std::vector<std::string> split = splitAt(c.text, ';');
        split.resize(std::min<std::size_t>(split.size(), 3));
        EXPECT_EQ(got, split) << c.text;
    }
}

TEST(GardenRecordRebuild, ChangesOnlyTheReplacedPieceAndCopiesTheRestAsStored) {
    // Pieces in shapes the component never writes itself, to show they are copied, not reformatted.
    const std::string stored =
        gardenText("03", "1/5/2026 7:08 PM", {{0, "07;3;2"}, {1, "12;4;2"}, {24, "100; 2 ;0"}});
    const GardenRecord record = GardenRecord::parse(Value::text(stored));

    EXPECT_EQ(record.text(), stored);

    // Care on bed 0: the growth rewritten as a whole number, the kind text copied.
    const Bed bed0 = record.bed(0);
    GardenRecord cared = record;
    cared.setBed(0, Bed::text(bed0.growth() + 1, bed0.kindText(), 0));
    EXPECT_EQ(cared.text(),
              gardenText("03", "1/5/2026 7:08 PM", {{0, "8;3;0"}, {1, "12;4;2"}, {24, "100; 2 ;0"}}));
}

TEST(GardenRecordRebuild, DropsA28thElementAndAlwaysEndsWithABar) {
    const std::string stored = gardenText("3", kTime) + "left over";
    GardenRecord record = GardenRecord::parse(Value::text(stored));
    record.setSeeds("2");
    record.setTickTime("2026-12-12 10:00:00");
    const std::string rebuilt = record.text();
    EXPECT_EQ(rebuilt, gardenText("2", "2026-12-12 10:00:00"));
    EXPECT_TRUE(isWellFormedGarden(Value::text(rebuilt)));
}

TEST(GardenRecordRebuild, PiecesSetLongerOrShorterLeaveEveryOtherPieceReadable) {
    GardenRecord record = GardenRecord::parse(Value::text(gardenText("3", kTime, {{5, "12;4;2"}})));
    record.setBed(5, "1;4;0");                    // shorter
    record.setSeeds("1234567");                   // longer, before every bed
    record.setBed(0, "");                         // empty
    record.setBed(24, "100;12;2");                // longer, the last piece
    record.setTickTime("2026-12-12 10:00:00.5");  // longer again, after the seeds
    EXPECT_EQ(record.seedsText(), "1234567");
    EXPECT_EQ(record.tickTimeText(), "2026-12-12 10:00:00.5");
    EXPECT_EQ(record.bedText(0), "");
    EXPECT_EQ(record.bedText(5), "1;4;0");
    EXPECT_EQ(record.bedText(24), "100;12;2");
    for (int bed : {1, 4, 6, 23}) {
        EXPECT_EQ(record.bedText(bed), "0;0;0") << bed;
    }
    const std::string expected =
        gardenText("1234567", "2026-12-12 10:00:00.5", {{0, ""}, {5, "1;4;0"}, {24, "100;12;2"}});
    EXPECT_EQ(record.text(), expected);
    // A copy is a record of its own.
    GardenRecord copy = record;
    copy.setBed(1, "9;9;9");
    EXPECT_EQ(record.bedText(1), "0;0;0");
    EXPECT_EQ(copy.bedText(2), "0;0;0");
    EXPECT_EQ(GardenRecord::parse(Value::text(copy.text())).bedText(1), "9;9;9");
}

TEST(GardenBedText, JoinsWholeNumbersAndTheKindTextAsGiven) {
    EXPECT_EQ(Bed::text(0, "0", 0), "0;0;0");
    EXPECT_EQ(Bed::text(8, "3", 0), "8;3;0");
    EXPECT_EQ(Bed::text(1, "04", 2), "1;04;2");
    EXPECT_EQ(Bed::seedling(4), "1;4;0");
    EXPECT_EQ(Bed::empty(), "0;0;0");
}

TEST(GardenRecordFresh, HoldsTheSeedsTheTimeAnd25EmptyBeds) {
    EXPECT_EQ(GardenRecord::fresh(3, kTime).text(), gardenText("3", kTime));
    EXPECT_EQ(GardenRecord::fresh(1, kTime).text(), withBeds(25).replace(0, 1, "1"));
    EXPECT_TRUE(isWellFormedGarden(Value::text(GardenRecord::fresh(1, kTime).text())));
}

TEST(GardenNamedBed, OnlyTheNumbersZeroTo24NameABed) {
    struct Case {
        Value number;
        std::optional<int> bed;
    } cases[] = {
        {Value::integer(0), 0},
        {Value::integer(24), 24},
        {Value::empty(), 0},
        {Value::integer(25), std::nullopt},
        {Value::integer(-1), std::nullopt},
        {Value::integer(-2), std::nullopt},
        {Value::real(1e300), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(namedBed(c.number), c.bed) << c.number.toText();
    }
}

}  // namespace
}  // namespace garden::testing
