#pragma once

#include <optional>
#include <string>

#include "myhua/frame/date_time.h"
#include "myhua/frame/random_source.h"
#include "myhua/frame/resume.h"
#include "myhua/garden/garden_record.h"

namespace garden {

inline constexpr int kTickIntervalSeconds = 120;

// The growth tick: when more than 120 seconds have passed since the garden's tick time (or the
// tick time cannot be read), one growing bed chosen at random is given a need from 1 to 4 and the
// tick time becomes now. Gives the new garden text, or nothing when no tick is due or no bed grows.
std::optional<std::string> growthTick(Resume& go, const std::optional<GardenRecord>& record,
                                      const LocalDateTime& now, RandomSource& random);

}  // namespace garden
