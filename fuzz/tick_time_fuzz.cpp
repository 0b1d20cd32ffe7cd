// The tick-time reader on any text. A text it reads gives a real date and time of day, and that
// time written and read again (and counted in seconds and back) is the same time.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/support/scratch_store.h"
#include "myhua/frame/date_time.h"

using namespace garden;

namespace {

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool isLeap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysIn(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Needs a month from 1 to 12; the caller's month checks come first, and || stops before daysIn
    // is reached for a bad month.
    return month == 2 && isLeap(year) ? 29 : days[month - 1];
}

std::string shown(const LocalDateTime& t) {
    return std::to_string(t.year) + "-" + std::to_string(t.month) + "-" + std::to_string(t.day) + " " +
           std::to_string(t.hour) + ":" + std::to_string(t.minute) + ":" + std::to_string(t.second);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto t = parseTickTime(text);
    if (!t) {
        return 0;
    }
    // Seconds run from 0 to 59, so a time read with a leap second such as 23:59:60 counts as
    // broken.
    if (t->month < 1 || t->month > 12 || t->day < 1 || t->day > daysIn(t->year, t->month) || t->hour < 0 ||
        t->hour > 23 || t->minute < 0 || t->minute > 59 || t->second < 0 || t->second > 59) {
        fuzzing::broken("'" + std::string(text) + "' reads as the impossible time " + shown(*t));
    }
    const std::string written = formatTickTime(*t);
    const auto again = parseTickTime(written);
    if (!again || !(*again == *t)) {
        fuzzing::broken("'" + std::string(text) + "' reads as " + shown(*t) + ", written '" + written +
                        "', which does not read back the same");
    }
    // The epoch count and its inverse must agree for every time the reader accepts.
    if (!(LocalDateTime::fromSecondsSinceEpoch(t->secondsSinceEpoch()) == *t)) {
        fuzzing::broken("seconds since 1970 of " + shown(*t) + " do not count back to the same time");
    }
    // The seconds since midnight must equal the epoch count minus that of the same day at
    // 00:00:00; for 10:00:05 both give 36005.
    if (t->secondsSinceMidnight() !=
        t->secondsSinceEpoch() - LocalDateTime{t->year, t->month, t->day, 0, 0, 0}.secondsSinceEpoch()) {
        fuzzing::broken("seconds since midnight of " + shown(*t) + " disagree with the day's start");
    }
    return 0;
}
