#pragma once

#include "myhua/frame/random_source.h"

namespace garden::web {

// The garden's random draws for a server whose requests run on several threads: each thread
// draws from its own generator, seeded once from the system's entropy source.
class ThreadRandom final : public RandomSource {
  public:
    double nextFraction() override {
        thread_local SeededRandom random;
        return random.nextFraction();
    }
};

}  // namespace garden::web
