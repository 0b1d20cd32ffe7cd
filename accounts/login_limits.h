#pragma once

#include <chrono>
#include <cstddef>

namespace garden::accounts {

// A burst of attempts, then one more each time `refill` has passed.
struct AttemptRule {
    unsigned burst = 5;
    std::chrono::milliseconds refill{std::chrono::seconds(12)};
};

struct LoginLimits {
    unsigned hashThreads = 0;    // 0: half the cores, at least one; each check holds 64 MiB while it runs
    std::size_t hashQueue = 16;  // checks running or waiting; one more is answered 503 at once
    AttemptRule perName{5, std::chrono::seconds(12)};     // logins to one name: 5, then 5 a minute
    AttemptRule perAddress{30, std::chrono::seconds(2)};  // logins and sign-ups from one address
};

}  // namespace garden::accounts
