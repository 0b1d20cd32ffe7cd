#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace garden {

// A dynamic value as the page and the store hand it over: empty (never set), null (a database
// null), a number, yes/no, or text. Every conversion the roads need is here, written once.
class Value {
  public:
    enum class Kind { Empty, Null, Integer, Real, Boolean, Text };

    Value() = default;
    static Value empty() { return Value{}; }
    static Value null() { return Value{Null{}}; }
    static Value integer(std::int64_t n) { return Value{n}; }
    static Value real(double x) { return Value{x}; }
    static Value boolean(bool b) { return Value{b}; }
    static Value text(std::string s) { return Value{std::move(s)}; }
    // A whole number that may lie outside the 64-bit range (kept as a real then).
    static Value whole(double x);

    Kind kind() const;
    bool isEmpty() const { return kind() == Kind::Empty; }
    bool isNull() const { return kind() == Kind::Null; }
    bool isText() const { return kind() == Kind::Text; }

    // The value joined to a text: empty and null add nothing, numbers in plain decimal,
    // yes/no as True/False.
    std::string toText() const;
    // The text of a text value, read in place; null for a value of any other kind.
    const std::string* textInPlace() const { return std::get_if<std::string>(&v_); }

    // The value read as a number: empty is 0, yes/no is -1/0, text must read as a number.
    // Null fails with invalid use of null, any other text with a type mismatch.
    double toNumber() const;

    // Rounded down to a whole number (3.7 gives 3, -0.5 gives -1).
    Value roundedDown() const;
    // Rounded to the nearest whole number, halves to the even one (2.5 gives 2, 3.5 gives 4),
    // within the signed 32-bit range (overflow otherwise).
    std::int32_t toWhole32() const;

    // The value as a 64-bit whole number, exactly: a whole number of the 64-bit range, or text that
    // spells one; nothing for anything else (null, empty, fractions, numbers beyond the range).
    std::optional<std::int64_t> exactWhole64() const;

    // Comparisons as the roads' tests make them. A test that meets a null does not hold.
    bool equalsText(std::string_view s) const;  // empty equals ""
    bool equalsNumber(double x) const;          // empty equals 0
    bool lessThan(double x) const;
    bool atLeast(double x) const;

    // A yes/no reading: null gives no answer; numbers are true when not 0; texts True/False,
    // yes/no or a number. Anything else is a type mismatch.
    std::optional<bool> toYesNo() const;

    friend bool operator==(const Value&, const Value&) = default;

  private:
    struct Null {
        friend bool operator==(Null, Null) = default;
    };
    struct Empty {
        friend bool operator==(Empty, Empty) = default;
    };
    using Storage = std::variant<Empty, Null, std::int64_t, double, bool, std::string>;
    template <class T>
    explicit Value(T v) : v_(std::move(v)) {}
    // A comparison with a number: nullopt when the value is null.
    std::optional<int> compareWith(double x) const;
    Storage v_;
};

// Reads a text as a number the way the page engine's conversions do: blanks around it,
// an optional sign, digits with an optional decimal point, an optional exponent.
std::optional<double> parseNumber(std::string_view text);

// A number as a whole 32-bit number: rounded to nearest, halves to even; outside the range fails
// with error::kOverflow.
std::int32_t whole32(double x);
// A text's whole 32-bit number, as Value::text(text).toWhole32() gives it (and fails), without
// making a value of it.
std::int32_t textWhole32(std::string_view text);

// Text of a number as the page engine writes one: whole numbers below 10^15 in plain decimal,
// others with 15 significant digits ("0.1", "1.5E+20"). Near the largest double the 15 digits round
// up past it, so such a text does not read back.
std::string numberText(double x);

// Removes the blank character (and only it) from both ends.
std::string trimBlanks(std::string_view text);
// The same on a value: null stays null, anything else becomes text.
Value trimBlanks(const Value& v);

}  // namespace garden
