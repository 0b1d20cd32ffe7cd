#pragma once

#include "myhua/frame/failure.h"

namespace garden::testing {

// The failure code a call throws, or 0 when it succeeds.
template <class F>
int failureCode(F&& f) {
    try {
        f();
    } catch (const Failure& failure) {
        return failure.code;
    }
    return 0;
}

}  // namespace garden::testing
