#include "corvane/sim/sim_time.hpp"

#include <gtest/gtest.h>

namespace corvane::sim {
namespace {

TEST(SimTime, BoardClockPeriodsAreExactPicoseconds) {
  struct Case {
    std::uint32_t hz;
    std::uint64_t cycles;
    SimTime expected;
  };
  const Case cases[] = {
      {80'000'000, 1, 12'500},                                 // core at 80 MHz
      {80'000'000, 80'000, kMillisecond},                      // one SysTick period
      {5'000'000, 8, 1'600'000},                               // one SPI frame at 5 MHz
      {4'000'000, 1, 250'000},                                 // MSI reset clock
      {250'000, 321, 1'284 * kMicrosecond},                    // a 32-byte packet at 250 kbit/s
      {80'000'000, 80'000'000ull * 86'400, 86'400 * kSecond},  // a day does not overflow
      {0, 100, 0},                                             // a stopped clock takes no time
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hz << " Hz x " << c.cycles);
    EXPECT_EQ(cycles_to_time(c.cycles, c.hz), c.expected);
    if (c.hz != 0) {
      EXPECT_EQ(time_to_cycles(c.expected, c.hz), c.cycles);
    }
  }
}

}  // namespace
}  // namespace corvane::sim
