// A made-up chip for the core's own tests, so that the core is tested without any real chip's
// tables: 48 interrupt lines, LINE0 to LINE47, and memories where the target images are linked
// (flash at 0x08000000, 96 KB of RAM at 0x20000000, no second RAM).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/sim/core/machine.hpp"

namespace corvane::sim::testing {

inline std::span<const std::string_view> test_chip_interrupts() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> lines;
    for (int line = 0; line < 48; ++line) lines.push_back("LINE" + std::to_string(line));
    return lines;
  }();
  static const std::vector<std::string_view> views(names.begin(), names.end());
  return views;
}

inline CoreConfig test_chip() {
  return {MemoryMap{0x0800'0000, 1u << 20, 0, 0x2000'0000, 96u << 10, 0, 0}, test_chip_interrupts()};
}

}  // namespace corvane::sim::testing
