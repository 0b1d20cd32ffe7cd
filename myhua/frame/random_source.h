#pragma once

#include <cstdint>
#include <random>

namespace garden {

// Uniform fractions in [0, 1) for the garden's draws.
class RandomSource {
  public:
    virtual ~RandomSource() = default;
    virtual double nextFraction() = 0;
};

// A 64-bit Mersenne Twister seeded once from the system's entropy source.
class SeededRandom final : public RandomSource {
  public:
    SeededRandom();
    double nextFraction() override;

  private:
    std::mt19937_64 engine_;
};

// Draws a whole number from 0 to count - 1, each equally likely: the whole part of
// count times a fraction, a result of count taken as count - 1.
int drawBelow(RandomSource& random, int count);

}  // namespace garden
