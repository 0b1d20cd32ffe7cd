#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace garden {

// A date and time of day to the second, in the server's local time.
struct LocalDateTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;

    // Seconds since 1970-01-01 00:00:00 of the same (naive, zone-less) calendar.
    std::int64_t secondsSinceEpoch() const;
    static LocalDateTime fromSecondsSinceEpoch(std::int64_t s);
    int secondsSinceMidnight() const { return hour * 3600 + minute * 60 + second; }

    friend bool operator==(const LocalDateTime&, const LocalDateTime&) = default;
};

// The tick-time text the garden writes: "YYYY-MM-DD HH:MM:SS".
std::string formatTickTime(const LocalDateTime& t);

// Reads a tick-time text back: the written form, and the forms older data may hold: one-digit
// month, day or hour, "/" as the date separator (year first, or month/day/year), seconds left
// out, a 12-hour clock with AM or PM. Anything else, or a date that does not exist, gives nothing.
std::optional<LocalDateTime> parseTickTime(std::string_view text);

}  // namespace garden
