// The firmware keeps its own copies of the chip's interrupt list: the IRQn numbers of the platform
// header and the vector table of the start-up file. Written apart from the simulator's table, they
// are held against it here, so a misreading of the manual on either side shows.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "corvane/sim/models/stm32l476_interrupts.hpp"

namespace corvane::sim {
namespace {

std::string read_text(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// name -> number for every `pattern` match whose first group is the name and second the number.
std::map<std::string, int> numbered_names(const std::string& text, const std::regex& pattern) {
  std::map<std::string, int> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
    found[(*it)[1]] = std::stoi((*it)[2]);
  return found;
}

void expect_same_interrupts(const std::map<std::string, int>& firmware, const char* where) {
  std::size_t lines = 0;
  for (std::size_t irq = 0; irq < kStm32l476Interrupts.size(); ++irq) {
    const std::string name(kStm32l476Interrupts[irq]);
    if (name.empty()) continue;
    ++lines;
    const auto found = firmware.find(name);
    if (found == firmware.end()) {
      ADD_FAILURE() << where << " has no " << name << " (IRQ " << irq << ")";
    } else {
      EXPECT_EQ(found->second, static_cast<int>(irq)) << where << ": " << name;
    }
  }
  for (const auto& [name, number] : firmware) {
    const bool known = number >= 0 && static_cast<std::size_t>(number) < kStm32l476Interrupts.size() &&
                       kStm32l476Interrupts[static_cast<std::size_t>(number)] == name;
    EXPECT_TRUE(known) << where << " has " << name << " = " << number
                       << ", which the simulator's table lacks";
  }
  EXPECT_EQ(firmware.size(), lines) << where;
}

TEST(InterruptTable, PlatformHeaderNumbersMatch) {
  const std::string header = read_text(CORVANE_SOURCE_DIR "/Drivers/Inc/stm32l4xx.h");
  ASSERT_FALSE(header.empty()) << "cannot read the platform header";
  // Device interrupts only: the core's exceptions have negative numbers.
  expect_same_interrupts(numbered_names(header, std::regex(R"((\w+)_IRQn\s*=\s*(\d+))")), "stm32l4xx.h");
}

TEST(InterruptTable, StartUpVectorTableMatches) {
  const std::string startup = read_text(CORVANE_SOURCE_DIR "/Core/Startup/startup_stm32l476rgtx.s");
  ASSERT_FALSE(startup.empty()) << "cannot read the start-up file";
  expect_same_interrupts(
      numbered_names(startup, std::regex(R"(\.word\s+(\w+)_IRQHandler\s*/\*\s*IRQ\s+(\d+)\b)")),
      "startup_stm32l476rgtx.s");
}

}  // namespace
}  // namespace corvane::sim
