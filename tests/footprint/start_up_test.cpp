// The firmware's start-up code runs the static initialisers itself (the image links without the C
// runtime's start files): the target image `static_initialisers` is built from the firmware's own
// start-up file and linker script, with one pre-init function and two constructors.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "corvane/sim/board/board.hpp"
#include "corvane/sim/board/corvane_board.hpp"

namespace corvane::sim {
namespace {

TEST(StartUp, RunsPreInitThenInitArrayInOrderAfterTheDataCopyAndBeforeMain) {
  const std::string image = CORVANE_TARGET_IMAGES_DIR "/static_initialisers.elf";
  ASSERT_TRUE(std::filesystem::exists(image)) << image << " is missing: build the firmware preset first";
  Board board{kCorvaneBoard};
  Machine& machine = board.machine();
  machine.load(image);
  ASSERT_NE(machine.run_for(10 * kMillisecond), RunOutcome::fault) << machine.fault_line();

  const std::optional<std::uint32_t> marks = machine.image().symbol_address("init_marks");
  const std::optional<std::uint32_t> count = machine.image().symbol_address("init_mark_count");
  ASSERT_TRUE(marks && count);
  std::vector<std::uint32_t> seen;
  for (std::uint32_t i = 0; i < machine.read_word(*count) && i < 8; ++i)
    seen.push_back(machine.read_word(*marks + 4 * i));
  // 0x11: the pre-init function, which found .data copied; 0x20: the priority-101 constructor;
  // 0x21: the C++ object's constructor; 0x30: main.
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{0x11, 0x20, 0x21, 0x30}))
      << "the start-up must zero .bss, copy .data, run .preinit_array then .init_array in address order, "
         "each entry once, and only then call main";
}

}  // namespace
}  // namespace corvane::sim
