#include "myhua/frame/random_source.h"

#include <array>

namespace garden {

SeededRandom::SeededRandom() {
    std::random_device device;
    std::array<std::uint32_t, 8> seed{};
    for (auto& word : seed) {
        word = device();
    }
    std::seed_seq sequence(seed.begin(), seed.end());
    engine_.seed(sequence);
}

double SeededRandom::nextFraction() {
    // The top 53 bits give every double in [0, 1) on a grid of 2^-53, never 1.
    return static_cast<double>(engine_() >> 11) * 0x1.0p-53;
}

int drawBelow(RandomSource& random, int count) {
    int r = static_cast<int>(count * random.nextFraction());
    return r >= count ? count - 1 : r;
}

}  // namespace garden
