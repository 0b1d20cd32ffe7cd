#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>

#include "myhua/frame/value.h"

namespace garden::fuzzing {

// A dynamic value of any kind drawn from the fuzzer's input. Of the `choices` outcomes the first
// five are empty, null, a whole number, a real and yes/no; every other one is a text of at most
// maxLength bytes, so a larger `choices` weighs the draw towards texts.
inline Value anyValue(FuzzedDataProvider& in, std::size_t maxLength, int choices) {
    switch (in.ConsumeIntegralInRange(0, choices - 1)) {
        case 0:
            return Value::empty();
        case 1:
            return Value::null();
        case 2:
            return Value::integer(in.ConsumeIntegral<std::int64_t>());
        case 3:
            return Value::real(in.ConsumeFloatingPoint<double>());
        case 4:
            return Value::boolean(in.ConsumeBool());
        default:
            return Value::text(in.ConsumeRandomLengthString(maxLength));
    }
}

}  // namespace garden::fuzzing
