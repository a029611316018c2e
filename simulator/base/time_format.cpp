#include "corvane/sim/time_format.hpp"

#include <cinttypes>
#include <cstdio>

namespace corvane::sim {

std::string format_seconds(SimTime t) {
  char text[40];
  std::snprintf(text, sizeof text, "%" PRIu64 ".%09" PRIu64, t / kSecond, (t % kSecond) / kNanosecond);
  return text;
}

std::string time_stamp(SimTime t) {
  char text[48];
  std::snprintf(text, sizeof text, "[%14s] ", format_seconds(t).c_str());
  return text;
}

}  // namespace corvane::sim
