// The tick-time text: what the garden writes, and the forms it reads back.

#include <gtest/gtest.h>

#include <string>

#include "myhua/frame/date_time.h"

namespace garden {
namespace {

// Builds a time from its fields in the order year, month, day, hour, minute, second.
LocalDateTime at(int y, int mo, int d, int h, int mi, int s) {
    return LocalDateTime{y, mo, d, h, mi, s};
}

// formatTickTime pads every field to a fixed width, so 7:08:09 on 5 January becomes "2026-01-05
// 07:08:09", and parseTickTime reads each written text back to the same time.
TEST(TickTime, WritesTheFixedFormAndReadsItBack) {
    const LocalDateTime times[] = {at(2026, 1, 5, 7, 8, 9), at(2026, 12, 31, 23, 59, 59),
                                   at(2024, 2, 29, 0, 0, 0), at(1999, 10, 10, 12, 0, 1)};
    for (const auto& t : times) {
        const std::string text = formatTickTime(t);
        EXPECT_EQ(parseTickTime(text), t) << text;
    }
    EXPECT_EQ(formatTickTime(at(2026, 1, 5, 7, 8, 9)), "2026-01-05 07:08:09");
}

// Besides the fixed form, parseTickTime takes single-digit fields, "/" as a separator, month-first
// dates (only with "/"), a missing seconds field as zero, and AM or PM in either case, where 12 AM
// is hour 0 and 12 PM is hour 12.
TEST(TickTime, ReadsTheFormsOlderDataMayHold) {
    struct Case {
        const char* text;
        LocalDateTime expected;
    } cases[] = {
        {"2026-12-12 10:00:00", at(2026, 12, 12, 10, 0, 0)},
        {"2026-1-5 7:08:09", at(2026, 1, 5, 7, 8, 9)},
        {"2026/1/5 07:08:09", at(2026, 1, 5, 7, 8, 9)},
        {"1/5/2026 7:08:09", at(2026, 1, 5, 7, 8, 9)},
        {"2026-01-05 07:08", at(2026, 1, 5, 7, 8, 0)},
        {"1/5/2026 7:08:09 PM", at(2026, 1, 5, 19, 8, 9)},
        {"1/5/2026 12:30:00 AM", at(2026, 1, 5, 0, 30, 0)},
        {"1/5/2026 12:30:00 PM", at(2026, 1, 5, 12, 30, 0)},
        {"2026/1/5 11:59 pm", at(2026, 1, 5, 23, 59, 0)},
        {"2000-02-29 00:00:00", at(2000, 2, 29, 0, 0, 0)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseTickTime(c.text), c.expected) << c.text;
    }
}

// Each text must give an empty result: dates that do not exist, fields out of range, an hour above
// 12 or a zero hour with AM or PM, mixed separators, a two-digit year, a "T", fractions and
// trailing words.
TEST(TickTime, RefusesAnythingElse) {
    const char* texts[] = {
        "",
        "abc",
        "2026-12-12",           // no time of day
        "10:00:00",             // no date
        "2026-02-30 10:00:00",  // no such day
        "2100-02-29 10:00:00",  // not a leap year
        "2026-13-01 10:00:00",  // no such month
        "2026-00-10 10:00:00",
        "2026-12-12 24:00:00",
        "2026-12-12 10:60:00",
        "2026-12-12 10:00:60",
        "2026-12-12 10:0:00",  // minutes take two digits
        "2026-12-12 13:00:00 PM",
        "2026-12-12 0:00:00 AM",
        "2026-12/12 10:00:00",  // mixed separators
        "5-1-2026 10:00:00",    // month first only with "/"
        "1/5/26 10:00:00",      // two-digit year
        "2026-12-12T10:00:00",
        "2026-12-12 10:00:00 xyz",
        "2026-12-12 10:00:00.5",
    };
    for (const char* text : texts) {
        EXPECT_FALSE(parseTickTime(text)) << text;
    }
}

// Seconds count from 1970-01-01 00:00:00 with no time zone, so one day and one second give 86401;
// the cases cross a leap day, the end of a common February, a year end and the epoch itself, where
// -1 gives 1969-12-31 23:59:59.
TEST(TickTime, SecondsSinceEpochCountAcrossDaysMonthsAndYears) {
    EXPECT_EQ(at(1970, 1, 1, 0, 0, 0).secondsSinceEpoch(), 0);
    EXPECT_EQ(at(1970, 1, 2, 0, 0, 1).secondsSinceEpoch(), 86401);
    struct Case {
        LocalDateTime from;
        int seconds;
        LocalDateTime to;
    } cases[] = {
        {at(2024, 2, 28, 23, 59, 59), 2, at(2024, 2, 29, 0, 0, 1)},
        {at(2026, 2, 28, 23, 59, 59), 2, at(2026, 3, 1, 0, 0, 1)},
        {at(2026, 12, 31, 23, 58, 30), 120, at(2027, 1, 1, 0, 0, 30)},
        {at(1970, 1, 1, 0, 0, 0), -1, at(1969, 12, 31, 23, 59, 59)},
    };
    for (const auto& c : cases) {
        // The check runs both ways: converting the shifted count gives the expected time, and the
        // difference of the two counts gives back the shift.
        const std::int64_t s = c.from.secondsSinceEpoch() + c.seconds;
        EXPECT_EQ(LocalDateTime::fromSecondsSinceEpoch(s), c.to) << formatTickTime(c.from);
        EXPECT_EQ(c.to.secondsSinceEpoch() - c.from.secondsSinceEpoch(), c.seconds) << formatTickTime(c.from);
    }
}

}  // namespace
}  // namespace garden
