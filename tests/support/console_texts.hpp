// The firmware's console texts as the tests expect them, taken from the fuzzer's list of the
// firmware's texts (corvane/sim/fuzz/console_texts.hpp), so that they are typed once.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "corvane/sim/fuzz/console_texts.hpp"

namespace corvane::test_support {

inline const std::string kOnLine{sim::fuzz::kOnLineText};
inline const std::string kNotResponding{sim::fuzz::kNotRespondingText};
inline const std::string kIdle{sim::fuzz::kIdleText};
inline const std::string kReportHead{sim::fuzz::kReportHead};

// The report line of one read: `length` bytes from `pipe`, given as their hexadecimal digits.
inline std::string report_line(int pipe, int length, const std::string& hex_digits) {
  return kReportHead + std::to_string(pipe) + std::string(sim::fuzz::kReportLength) + std::to_string(length) +
         std::string(sim::fuzz::kReportBytes) + hex_digits + std::string(sim::fuzz::kReportEnd);
}

// The report line of `payload` read from `pipe`: upper-case hexadecimal pairs, as the firmware prints.
inline std::string report_line(int pipe, const std::vector<std::uint8_t>& payload) {
  std::string hex;
  for (const std::uint8_t byte : payload) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", byte);
    hex += pair;
  }
  return report_line(pipe, static_cast<int>(payload.size()), hex);
}

}  // namespace corvane::test_support
