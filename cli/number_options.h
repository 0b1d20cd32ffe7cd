#pragma once

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace garden::cli {

// Checks of numeric options, made on the text as given: a number the option's type cannot hold
// is refused with the range, never cut to the largest value.

// A whole number from min to max.
inline CLI::Validator wholeNumberFrom(std::int64_t min, std::int64_t max) {
    const std::string range = "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
    return CLI::Validator(
        [min, max, range](std::string& text) -> std::string {
            std::int64_t n = 0;
            const char* end = text.data() + text.size();
            const auto [at, ec] = std::from_chars(text.data(), end, n);
            if (ec == std::errc::result_out_of_range ||
                (ec == std::errc{} && at == end && (n < min || n > max))) {
                return text + " is out of range: give " + range;
            }
            if (ec != std::errc{} || at != end) {
                return "'" + text + "' is not a whole number: give " + range;
            }
            return {};
        },
        range);
}

// A number of seconds from min to max, fractions allowed.
inline CLI::Validator secondsFrom(double min, double max, const std::string& maxInWords) {
    const std::string range = "seconds from " + CLI::detail::to_string(min) + " to " +
                              CLI::detail::to_string(max) + " (" + maxInWords + ")";
    return CLI::Validator(
        [min, max, range](std::string& text) -> std::string {
            double seconds = 0;
            const char* end = text.data() + text.size();
            const auto [at, ec] = std::from_chars(text.data(), end, seconds);
            if (ec == std::errc::result_out_of_range ||
                (ec == std::errc{} && at == end && !(seconds >= min && seconds <= max))) {
                return text + " is out of range: give " + range;
            }
            if (ec != std::errc{} || at != end) {
                return "'" + text + "' is not a number: give " + range;
            }
            return {};
        },
        range);
}

inline constexpr std::int64_t kMost64 = std::numeric_limits<std::int64_t>::max();
inline constexpr std::int64_t kLeast64 = std::numeric_limits<std::int64_t>::min();

}  // namespace garden::cli
