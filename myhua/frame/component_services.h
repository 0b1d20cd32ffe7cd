#pragma once

#include <memory>

#include "myhua/frame/clock.h"
#include "myhua/frame/random_source.h"
#include "myhua/frame/store_engine.h"

namespace garden {

// What the component is given by whoever creates it: the store engines, a clock and a random
// source. The page comes later, with OnStartPage.
struct ComponentServices {
    std::shared_ptr<StoreEngines> store;
    std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    std::shared_ptr<RandomSource> random = std::make_shared<SeededRandom>();

    // Each fails with "object variable not set" when the creator left it out.
    Clock& currentClock() const;
    RandomSource& randomSource() const;
};

}  // namespace garden
