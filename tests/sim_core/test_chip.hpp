// The interrupt lines of a made-up chip for the core's own tests: 48 lines, LINE0 to LINE47, so
// that the core is tested without any real chip's table.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace corvane::sim::testing
