// Reading numbers and the value conversions. The number reader agrees with a text value's
// conversion, a number's plain text (15 significant digits, as the page engine writes numbers)
// reads back as a number with the same plain text, and every conversion either
// gives an answer or fails with one of the platform's error numbers (never anything else).

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/support/fuzzed_value.h"
#include "fuzz/support/scratch_store.h"
#include "myhua/frame/failure.h"
#include "myhua/frame/value.h"

using namespace garden;

namespace {

// Runs a conversion; a failure must carry an error number of the platform.
template <class F>
void converting(const char* what, F f) {
    try {
        f();
    } catch (const Failure& failure) {
        if (failure.code == 0 || failure.description.empty()) {
            fuzzing::broken(std::string(what) + " failed without an error number or a description");
        }
    }
}

// The plain text of a finite number reads as a number that is written the same way.
//
// Known gap, left to the component's owners: the 15 digits round the largest doubles (from about
// 1.797693134862315E+308 on) up past the largest double, so numberText(DBL_MAX) gives
// "1.79769313486232E+308", which parseNumber refuses as out of range. Those numbers are passed by
// here so that the fuzzer keeps looking for anything else.
void readsBack(double x) {
    if (!std::isfinite(x) || std::fabs(x) >= 1.797693134862315e308) {
        return;
    }
    const std::string plain = numberText(x);
    const auto back = parseNumber(plain);
    if (!back || numberText(*back) != plain) {
        fuzzing::broken("the plain text '" + plain + "' of a number reads back as " +
                        (back ? "'" + numberText(*back) + "'" : std::string("no number")));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string text = in.ConsumeRandomLengthString(64);
    const auto number = parseNumber(text);
    if (number && !std::isnan(*number)) {
        double converted = 0;
        try {
            converted = Value::text(text).toNumber();
        } catch (const Failure& failure) {
            fuzzing::broken("'" + text +
                            "' reads as a number but its value fails to convert: " + failure.description);
        }
        if (converted != *number) {
            fuzzing::broken("'" + text + "' reads as two different numbers");
        }
        readsBack(*number);
    }
    readsBack(in.ConsumeFloatingPoint<double>());

    const Value v = fuzzing::anyValue(in, 64, 6);
    converting("toText", [&] { (void)v.toText(); });
    converting("toNumber", [&] { (void)v.toNumber(); });
    converting("roundedDown", [&] { (void)v.roundedDown(); });
    converting("toWhole32", [&] { (void)v.toWhole32(); });
    converting("toYesNo", [&] { (void)v.toYesNo(); });
    converting("trimBlanks", [&] { (void)trimBlanks(v); });
    const double y = in.ConsumeFloatingPoint<double>();
    converting("equalsNumber", [&] { (void)v.equalsNumber(y); });
    converting("lessThan", [&] { (void)v.lessThan(y); });
    converting("atLeast", [&] { (void)v.atLeast(y); });
    converting("equalsText", [&] { (void)v.equalsText(text); });
    converting("exactWhole64", [&] { (void)v.exactWhole64(); });
    // A 64-bit whole number, as a number or spelled out, is exactly itself.
    const auto n = in.ConsumeIntegral<std::int64_t>();
    if (Value::integer(n).exactWhole64() != n || Value::text(std::to_string(n)).exactWhole64() != n) {
        fuzzing::broken("the whole number " + std::to_string(n) + " is not read exactly");
    }
    converting("whole", [&] { (void)Value::whole(y).toText(); });
    return 0;
}
