// The token buckets that limit login attempts per player name and per client address.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "accounts/attempt_limiter.h"
#include "accounts/player_names.h"

namespace garden::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(AttemptLimiter, GivesABurstThenOneAttemptPerRefill) {
    accounts::AttemptLimiter limiter({3, 10s});
    const auto start = Clock::now();
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(limiter.take("victim", start)) << i;
    }
    const auto refused = limiter.take("victim", start);
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, 10s);
    EXPECT_FALSE(limiter.take("someone else", start));  // buckets are per key
    const auto stillRefused = limiter.take("victim", start + 4s);
    ASSERT_TRUE(stillRefused);
    EXPECT_EQ(*stillRefused, 6s);
    EXPECT_FALSE(limiter.take("victim", start + 10s));  // one came back...
    EXPECT_TRUE(limiter.take("victim", start + 10s));   // ...and only one
    // A long wait fills the bucket to the burst, no further.
    const auto later = start + 1h;
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(limiter.take("victim", later)) << i;
    }
    EXPECT_TRUE(limiter.take("victim", later));
}

TEST(AttemptLimiter, KeepsAtMostItsKeysAndDropsFullBucketsFirst) {
    accounts::AttemptLimiter limiter({2, 60s}, /*mostKeys=*/3);
    const auto now = Clock::now();
    EXPECT_FALSE(limiter.take("spent", now));
    EXPECT_FALSE(limiter.take("spent", now));
    EXPECT_FALSE(limiter.take("b", now));
    EXPECT_FALSE(limiter.take("c", now));
    EXPECT_EQ(limiter.keys(), 3u);
    // A minute on, "b" and "c" are full again and may go; "spent" has one attempt back, no more.
    const auto later = now + 60s;
    EXPECT_FALSE(limiter.take("d", later));
    EXPECT_LE(limiter.keys(), 3u);
    EXPECT_FALSE(limiter.take("spent", later));
    EXPECT_TRUE(limiter.take("spent", later));
    // However many names come, the table stays bounded and a new name gets its burst.
    for (int i = 0; i < 50; ++i) {
        EXPECT_FALSE(limiter.take("name" + std::to_string(i), later)) << i;
        EXPECT_LE(limiter.keys(), 3u) << i;
    }
}

TEST(AttemptLimiter, LetsIdleBucketsGoOnceTheyHaveFilledUpAgain) {
    accounts::AttemptLimiter limiter({2, 10s}, /*mostKeys=*/1000);
    const auto start = Clock::now();
    for (int i = 0; i < 500; ++i) {
        limiter.take("sprayed" + std::to_string(i), start);
    }
    EXPECT_EQ(limiter.keys(), 500u);
    // A burst's refill later the flood's buckets are full: the next attempt sweeps them out, far
    // below the cap.
    EXPECT_FALSE(limiter.take("newcomer", start + 20s));
    EXPECT_EQ(limiter.keys(), 1u);
}

TEST(PlayerNames, ANameLongerThanAnyPlayerCanHaveIsToldApart) {
    EXPECT_FALSE(accounts::longerThanAnyName(std::string(40, 'a')));
    EXPECT_TRUE(accounts::longerThanAnyName(std::string(41, 'a')));
    EXPECT_TRUE(accounts::longerThanAnyName(std::string(4000, 'a')));
    std::string forty;  // forty three-byte characters are 120 bytes and still one name
    for (int i = 0; i < 40; ++i) {
        forty += "花";
    }
    EXPECT_FALSE(accounts::longerThanAnyName(forty));
    EXPECT_TRUE(accounts::longerThanAnyName(forty + "花"));
}

}  // namespace
}  // namespace garden::testing
