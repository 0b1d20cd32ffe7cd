/*
 * Hands out the clock and random source held in the services, failing with error::kObjectNotSet
 * instead of dereferencing a pointer the creator emptied, since both default to set objects.
 */
#include "myhua/frame/component_services.h"

#include "myhua/frame/failure.h"

namespace garden {

Clock& ComponentServices::currentClock() const {
    if (!clock) {
        fail(error::kObjectNotSet, "Object variable not set: the component was given no clock");
    }
    return *clock;
}

RandomSource& ComponentServices::randomSource() const {
    if (!random) {
        fail(error::kObjectNotSet, "Object variable not set: the component was given no random source");
    }
    return *random;
}

}  // namespace garden
