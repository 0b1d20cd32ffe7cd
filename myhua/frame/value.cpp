/*
 * Implements Value's conversions over a variant whose index is its Kind, together with the free
 * readers and writers of number text that those conversions share. Text becomes a number through
 * parseNumber, which takes a fast path for short runs of plain digits and otherwise checks the
 * grammar itself before handing the mantissa to from_chars. Numbers become text through
 * numberText. Failures leave through fail with an error code, not through a return value.
 */
#include "myhua/frame/value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "myhua/frame/ascii.h"
#include "myhua/frame/failure.h"

namespace garden {

namespace {

// The half-open range [-2^63, 2^63) is exactly what int64 holds, so testing against this bound
// keeps the casts below defined.
constexpr double kInt64Bound = 9223372036854775808.0;  // 2^63

using ascii::isBlank;

// A text of 1 to `most` digits and nothing else (most <= 18), as its number; nothing otherwise.
std::optional<std::int64_t> plainDigits(std::string_view text, std::size_t most) {
    // Capping the length keeps n below 10^18, well inside int64, so the loop needs no overflow
    // check; leading zeros are read, so "007" gives 7.
    if (text.empty() || text.size() > most) {
        return std::nullopt;
    }
    std::int64_t n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        n = n * 10 + (c - '0');
    }
    return n;
}

}  // namespace

Value Value::whole(double x) {
    // Outside the range the value stays a real, so 1e19 is kept as Value::real(1e19) rather than
    // being wrapped; NaN fails both tests and stays a real too.
    if (x >= -kInt64Bound && x < kInt64Bound) {
        return Value::integer(static_cast<std::int64_t>(x));
    }
    return Value::real(x);
}

Value::Kind Value::kind() const {
    // Relies on the Storage alternatives being listed in the same order as Kind.
    return static_cast<Kind>(v_.index());
}

std::string Value::toText() const {
    switch (kind()) {
        case Kind::Empty:
        case Kind::Null:
            return {};
        case Kind::Integer:
            return std::to_string(std::get<std::int64_t>(v_));
        case Kind::Real:
            return numberText(std::get<double>(v_));
        case Kind::Boolean:
            return std::get<bool>(v_) ? "True" : "False";
        case Kind::Text:
            return std::get<std::string>(v_);
    }
    return {};
}

double Value::toNumber() const {
    switch (kind()) {
        case Kind::Empty:
            return 0;
        case Kind::Null:
            fail(error::kInvalidUseOfNull, "Invalid use of Null");
        case Kind::Integer:
            return static_cast<double>(std::get<std::int64_t>(v_));
        case Kind::Real:
            return std::get<double>(v_);
        case Kind::Boolean:
            return std::get<bool>(v_) ? -1 : 0;
        case Kind::Text:
            if (auto n = parseNumber(std::get<std::string>(v_))) {
                return *n;
            }
            fail(error::kTypeMismatch, "Type mismatch: '" + std::get<std::string>(v_) + "' is not a number");
    }
    fail(error::kTypeMismatch, "Type mismatch");
}

Value Value::roundedDown() const {
    if (kind() == Kind::Integer) {
        return *this;
    }
    // Other kinds go through toNumber, so null fails and empty gives 0; a floored value of 2^63 or
    // beyond stays a real.
    return Value::whole(std::floor(toNumber()));
}

std::int32_t Value::toWhole32() const {
    switch (kind()) {
        case Kind::Integer: {
            auto n = std::get<std::int64_t>(v_);
            if (n < std::numeric_limits<std::int32_t>::min() ||
                n > std::numeric_limits<std::int32_t>::max()) {
                fail(error::kOverflow, "Overflow: " + std::to_string(n) + " is outside the 32-bit range");
            }
            return static_cast<std::int32_t>(n);
        }
        case Kind::Text:
            return textWhole32(std::get<std::string>(v_));
        default:
            // Empty, Real and Boolean round through whole32; Null fails inside toNumber.
            return whole32(toNumber());
    }
}

std::int32_t whole32(double x) {
    // nearbyint rounds in the current mode, which is to nearest with halves to even.
    const double r = std::nearbyint(x);
    // Written as a negated in-range test so that NaN, which fails every comparison, also reports
    // overflow.
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) {
        fail(error::kOverflow, "Overflow: " + numberText(x) + " is outside the 32-bit range");
    }
    return static_cast<std::int32_t>(r);
}

std::int32_t textWhole32(std::string_view text) {
    // Up to nine digits alone are their own whole number: no blank, sign, point or exponent to read.
    constexpr std::size_t kPlainDigits = 9;
    // Nine digits stay below 10^9, inside int32, so "123456789" needs no double. Ten digits such
    // as "2147483648" take parseNumber and whole32, and then fail with overflow.
    if (const auto n = plainDigits(text, kPlainDigits)) {
        return static_cast<std::int32_t>(*n);
    }
    if (const auto n = parseNumber(text)) {
        return whole32(*n);
    }
    fail(error::kTypeMismatch, "Type mismatch: '" + std::string(text) + "' is not a number");
}

std::optional<std::int64_t> Value::exactWhole64() const {
    switch (kind()) {
        case Kind::Integer:
            return std::get<std::int64_t>(v_);
        case Kind::Real: {
            const double x = std::get<double>(v_);
            // trunc(x) == x rejects fractions and NaN; 2^63 itself is excluded because it does not
            // fit.
            if (x >= -kInt64Bound && x < kInt64Bound && std::trunc(x) == x) {
                return static_cast<std::int64_t>(x);
            }
            return std::nullopt;
        }
        case Kind::Text: {
            const std::string& text = std::get<std::string>(v_);
            std::string_view digits(text);
            while (!digits.empty() && isBlank(digits.front())) {
                digits.remove_prefix(1);
            }
            while (!digits.empty() && isBlank(digits.back())) {
                digits.remove_suffix(1);
            }
            // The plus sign is removed by hand because from_chars reads a leading '-' but not a
            // '+'.
            if (!digits.empty() && digits.front() == '+') {
                digits.remove_prefix(1);
            }
            std::int64_t n = 0;
            const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
            // The whole remaining text must be read and must not be empty: " 12 " gives 12, while
            // "12.0", "1e3" and digits beyond int64 (result_out_of_range) give nothing.
            if (ec == std::errc{} && end == digits.data() + digits.size() && !digits.empty()) {
                return n;
            }
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

std::optional<int> Value::compareWith(double x) const {
    // Null is checked first because toNumber would fail on it.
    if (isNull()) {
        return std::nullopt;
    }
    const double n = toNumber();
    return n < x ? -1 : (n > x ? 1 : 0);
}

bool Value::equalsText(std::string_view s) const {
    if (isNull()) {
        return false;
    }
    return toText() == s;
}

bool Value::equalsNumber(double x) const {
    auto c = compareWith(x);
    return c && *c == 0;
}

bool Value::lessThan(double x) const {
    auto c = compareWith(x);
    return c && *c < 0;
}

bool Value::atLeast(double x) const {
    auto c = compareWith(x);
    return c && *c >= 0;
}

std::optional<bool> Value::toYesNo() const {
    switch (kind()) {
        case Kind::Null:
            return std::nullopt;
        case Kind::Boolean:
            return std::get<bool>(v_);
        case Kind::Text: {
            // Text is trimmed of blanks and lowered before matching, so " YES " is true; any other
            // text must read as a number, "0" giving false and "abc" failing with a type mismatch.
            const std::string t = ascii::lowerCase(trimBlanks(std::get<std::string>(v_)));
            if (t == "true" || t == "yes") {
                return true;
            }
            if (t == "false" || t == "no") {
                return false;
            }
            return toNumber() != 0;
        }
        default:
            // Empty gives false because its number is 0.
            return toNumber() != 0;
    }
}

std::optional<double> parseNumber(std::string_view text) {
    // Up to 15 digits a whole number converts to a double exactly.
    constexpr std::size_t kExactDigits = 15;
    // The stored numbers of a garden: digits alone, read without looking for anything else.
    if (const auto whole = plainDigits(text, kExactDigits)) {
        return static_cast<double>(*whole);
    }
    std::size_t b = 0;
    std::size_t e = text.size();
    while (b < e && isBlank(text[b])) {
        ++b;
    }
    while (e > b && isBlank(text[e - 1])) {
        --e;
    }
    std::string_view t = text.substr(b, e - b);
    // Validate the grammar ourselves: from_chars accepts forms (inf, nan, hex) we do not.
    std::size_t i = 0;
    bool negative = false;
    // The sign is kept aside and applied at the end, so from_chars sees only the unsigned
    // mantissa.
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        negative = t[i] == '-';
        ++i;
    }
    const std::size_t mantissaStart = i;
    std::size_t digits = 0;
    std::int64_t whole = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
        // Only the first 15 digits are gathered; longer runs go to from_chars.
        if (digits < kExactDigits) {
            whole = whole * 10 + (t[i] - '0');
        }
        ++i;
        ++digits;
    }
    if (i == t.size() && digits > 0 && digits <= kExactDigits) {
        // Digits alone, few enough that the double holds them exactly: the value from_chars gives.
        const auto value = static_cast<double>(whole);
        return negative ? -value : value;
    }
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
            ++i;
            ++digits;
        }
    }
    // digits counts both sides of the point, so ".5" and "5." pass, while "." or "-" alone gives
    // nothing.
    if (digits == 0) {
        return std::nullopt;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < t.size() && (t[j] == '+' || t[j] == '-')) {
            ++j;
        }
        const std::size_t expDigits = j;
        while (j < t.size() && t[j] >= '0' && t[j] <= '9') {
            ++j;
        }
        // An exponent marker needs at least one digit: "1e" and "1e+" give nothing.
        if (j == expDigits) {
            return std::nullopt;
        }
        i = j;
    }
    // Anything left over, such as "1,5", "inf" or a hex form, means the text is not a number.
    if (i != t.size()) {
        return std::nullopt;
    }
    double value = 0;
    std::string_view mantissa = t.substr(mantissaStart);
    auto [ptr, ec] = std::from_chars(mantissa.data(), mantissa.data() + mantissa.size(), value);
    // A magnitude too large for a double, such as 1e400, or too small, such as 1e-400, is refused
    // rather than read as infinity or zero.
    if (ec == std::errc::result_out_of_range) {
        return std::nullopt;
    }
    if (ec != std::errc{} || ptr != mantissa.data() + mantissa.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::string numberText(double x) {
    // %.0f is used only where every printed digit is exact: 123456789012345 prints in full, while
    // 1e15 goes to %.15G and prints 1E+15.
    if (std::isfinite(x) && x == std::floor(x) && std::fabs(x) < 1e15) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.0f", x);
        return buf;
    }
    char buf[40];
    // %G drops trailing zeros, so 0.1 prints as "0.1".
    std::snprintf(buf, sizeof buf, "%.15G", x);
    return buf;
}

std::string trimBlanks(std::string_view text) {
    std::size_t b = text.find_first_not_of(' ');
    if (b == std::string_view::npos) {
        return {};
    }
    std::size_t e = text.find_last_not_of(' ');
    return std::string(text.substr(b, e - b + 1));
}

Value trimBlanks(const Value& v) {
    if (v.isNull()) {
        return v;
    }
    // Empty becomes "" and numbers become their text, so integer 7 becomes "7".
    return Value::text(trimBlanks(v.toText()));
}

}  // namespace garden
