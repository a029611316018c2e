// Simulated time: picoseconds since reset, so that every clock of the board (80 MHz = 12 500 ps,
// 5 MHz SPI = 200 000 ps, 250 kbit/s air = 4 000 000 ps) is an exact whole number of ticks.
#pragma once

#include <cstdint>

namespace corvane::sim {

using SimTime = std::uint64_t;

inline constexpr SimTime kPicosecond = 1;
inline constexpr SimTime kNanosecond = 1'000;
inline constexpr SimTime kMicrosecond = 1'000'000;
inline constexpr SimTime kMillisecond = 1'000'000'000;
inline constexpr SimTime kSecond = 1'000'000'000'000;

// Duration of `cycles` periods of a clock running at `hz`, rounded down to the picosecond.
constexpr SimTime cycles_to_time(std::uint64_t cycles, std::uint32_t hz) {
  return hz == 0 ? 0 : static_cast<SimTime>((static_cast<unsigned __int128>(cycles) * kSecond) / hz);
}

// Whole periods of a clock at `hz` that fit in `duration`.
constexpr std::uint64_t time_to_cycles(SimTime duration, std::uint32_t hz) {
  return static_cast<std::uint64_t>((static_cast<unsigned __int128>(duration) * hz) / kSecond);
}

constexpr double to_seconds(SimTime t) { return static_cast<double>(t) / static_cast<double>(kSecond); }

}  // namespace corvane::sim
