// The one way simulated time is written for people: seconds with nine decimals (nanoseconds),
// exact, never through floating point. Console time stamps (--timestamps), traces, warnings and
// the result line all use it, so that lines from each can be set side by side.
#pragma once

#include <string>

#include "corvane/sim/sim_time.hpp"

namespace corvane::sim {

// "1.004612500" (seconds; the picoseconds below a nanosecond are dropped).
std::string format_seconds(SimTime t);
// "[   1.004612500] ": the prefix of a console line or a trace line, padded to one width up to
// 9999 s so that columns line up.
std::string time_stamp(SimTime t);

}  // namespace corvane::sim
