/*
 * Converts between calendar dates and a count of days from 1970-01-01, and reads and writes
 * tick-time text. The seconds conversions add the time of day to that day count. parseTickTime
 * runs a Scanner over the text, checks the date with validDate before it reads the time, and
 * range-checks the hour only after any AM or PM.
 */
#include "myhua/frame/date_time.h"

#include <cstdio>

#include "myhua/frame/ascii.h"

namespace garden {

namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day is always the last day of its counted year.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil: day 0 gives 1970-01-01 and day -1 gives 1969-12-31.
void civilFromDays(std::int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t yy = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}

// Expects m from 1 to 12: validDate tests the month first, and kDays has only those twelve
// entries.
int daysInMonth(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2) {
        const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
        return leap ? 29 : 28;
    }
    return kDays[m - 1];
}

// A small scanner over the text: runs of digits and single separators.
class Scanner {
  public:
    explicit Scanner(std::string_view t) : t_(t) {}
    // Reads at most maxDigits digits and fails if fewer than minDigits were read or another digit
    // follows, so with 1 to 4 digits, 2024 passes and 20245 fails; the cap also keeps v far from
    // overflow.
    bool number(int& out, std::size_t minDigits, std::size_t maxDigits) {
        std::size_t n = 0;
        int v = 0;
        while (pos_ < t_.size() && ascii::isDigit(t_[pos_]) && n < maxDigits) {
            v = v * 10 + (t_[pos_] - '0');
            ++pos_;
            ++n;
        }
        if (n < minDigits || (pos_ < t_.size() && ascii::isDigit(t_[pos_]))) {
            return false;
        }
        out = v;
        return true;
    }
    bool literal(char c) {
        if (pos_ < t_.size() && t_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    bool blanks() {
        const std::size_t start = pos_;
        while (pos_ < t_.size() && t_[pos_] == ' ') {
            ++pos_;
        }
        return pos_ > start;
    }
    bool word(std::string_view w) {
        if (t_.size() - pos_ < w.size()) {
            return false;
        }
        if (!ascii::equalsIgnoringCase(t_.substr(pos_, w.size()), w)) {
            return false;
        }
        pos_ += w.size();
        return true;
    }
    bool atEnd() const { return pos_ == t_.size(); }
    char peek() const { return pos_ < t_.size() ? t_[pos_] : '\0'; }

  private:
    std::string_view t_;
    std::size_t pos_ = 0;
};

bool validDate(int y, int m, int d) {
    return y >= 1 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= daysInMonth(y, m);
}

}  // namespace

std::int64_t LocalDateTime::secondsSinceEpoch() const {
    return daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
           hour * 3600 + minute * 60 + second;
}

// Integer division truncates toward zero, so a negative remainder is moved into the day before: -1
// gives days -1 and rest 86399, that is 1969-12-31 23:59:59.
LocalDateTime LocalDateTime::fromSecondsSinceEpoch(std::int64_t s) {
    std::int64_t days = s / 86400;
    std::int64_t rest = s % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    LocalDateTime t;
    civilFromDays(days, t.year, t.month, t.day);
    t.hour = static_cast<int>(rest / 3600);
    t.minute = static_cast<int>(rest / 60 % 60);
    t.second = static_cast<int>(rest % 60);
    return t;
}

std::string formatTickTime(const LocalDateTime& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return buf;
}

std::optional<LocalDateTime> parseTickTime(std::string_view text) {
    Scanner s(text);
    s.blanks();
    LocalDateTime t;
    int a = 0;
    int b = 0;
    int c = 0;
    if (!s.number(a, 1, 4)) {
        return std::nullopt;
    }
    // The first separator fixes the one the second must match, so 2024-3/7 is refused.
    const char sep = s.peek();
    if (sep != '-' && sep != '/') {
        return std::nullopt;
    }
    s.literal(sep);
    if (!s.number(b, 1, 2) || !s.literal(sep) || !s.number(c, 1, 4)) {
        return std::nullopt;
    }
    // Example: 3/7/2024 gives a=3, b=7, c=2024 and takes the month/day/year branch, while 3-7-2024
    // is refused because only a slash allows the year last.
    if (a >= 1000) {  // year first: Y-M-D or Y/M/D
        t.year = a;
        t.month = b;
        t.day = c;
    } else if (sep == '/' && c >= 1000) {  // M/D/Y
        t.month = a;
        t.day = b;
        t.year = c;
    } else {
        return std::nullopt;
    }
    if (!validDate(t.year, t.month, t.day)) {
        return std::nullopt;
    }
    if (!s.blanks()) {
        return std::nullopt;
    }
    if (!s.number(t.hour, 1, 2) || !s.literal(':') || !s.number(t.minute, 2, 2)) {
        return std::nullopt;
    }
    // Seconds are optional, but once a colon follows the minutes they must be two digits;
    // otherwise they stay 0.
    if (s.literal(':') && !s.number(t.second, 2, 2)) {
        return std::nullopt;
    }
    if (s.blanks()) {
        const bool am = s.word("AM");
        const bool pm = !am && s.word("PM");
        if (am || pm) {  // 12-hour clock: 12 AM is midnight, 12 PM is noon
            if (t.hour < 1 || t.hour > 12) {
                return std::nullopt;
            }
            // Example: 1 PM gives 1 % 12 + 12 = 13, 12 AM gives 0 and 12 PM gives 12.
            t.hour = t.hour % 12 + (pm ? 12 : 0);
            s.blanks();
        }
    }
    // The hour is checked against 23 only here, after any AM/PM conversion; 13:05 passes, while
    // 13:05 PM was already refused by the 1-to-12 test.
    if (!s.atEnd() || t.hour > 23 || t.minute > 59 || t.second > 59) {
        return std::nullopt;
    }
    return t;
}

}  // namespace garden
