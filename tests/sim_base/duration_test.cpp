// Durations on the command line.
#include "corvane/sim/duration.hpp"

#include <gtest/gtest.h>

namespace corvane::sim {
namespace {

TEST(ParseDuration, AcceptsANumberWithAUnit) {
  struct Case {
    const char* text;
    SimTime expected;
  };
  const Case cases[] = {{"10s", 10 * kSecond},         {"250ms", 250 * kMillisecond},
                        {"500us", 500 * kMicrosecond}, {"2.5s", 2500 * kMillisecond},
                        {"0.001s", kMillisecond},      {"100ns", 100 * kNanosecond},
                        {".5ms", 500 * kMicrosecond},  {"0s", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_duration(c.text), c.expected);
  }
}

TEST(ParseDuration, RejectsWhatIsNotADuration) {
  for (const char* text : {"", "10", "s", "ten s", "10x", "1.s", "-1s", "1e3s", "10 s",
                           "99999999999999999999s", "18446744.9s" /* the fraction takes it past 2^64 ps */}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_duration(text), std::nullopt);
  }
}

}  // namespace
}  // namespace corvane::sim
