// Durations as the command line and the scenario files write them: a decimal number and a unit,
// "10s", "250ms", "500us", "2.5s", "100ns". Parsed exactly (no floating point) into picoseconds; a
// value finer than a picosecond, a sign or an overflow is not a duration.
#pragma once

#include <optional>
#include <string_view>

#include "corvane/sim/sim_time.hpp"

namespace corvane::sim {

std::optional<SimTime> parse_duration(std::string_view text);

}  // namespace corvane::sim
