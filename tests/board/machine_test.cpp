// The core on the Corvane board, on the target images: exception entry and return with the chip's
// interrupts and console, and the fault each faulty image ends with, as the one line the command
// line prints.
#include <gtest/gtest.h>

#include "corvane/sim/board/board.hpp"
#include "corvane/sim/board/corvane_board.hpp"

#include "target_images.hpp"

namespace corvane::sim {
namespace {

TEST(MachineExceptions, TakesAndReturnsFromSysTickSvcPendSvAndAnInterruptAndWakesFromWfi) {
  const std::string path = testing::target_image("exceptions");
  ASSERT_TARGET_IMAGE_EXISTS(path);
  Board board{kCorvaneBoard};
  Machine& machine = board.machine();
  machine.load(path);
  const auto outcome =
      machine.run_until([&] { return board.console().ends_with("\r\n"); }, 100 * kMillisecond);
  ASSERT_EQ(outcome, RunOutcome::stopped) << machine.fault_line();
  // The image checks IPSR in each handler, its FP register and the entry counts, and says so.
  EXPECT_EQ(board.console(), "exceptions ok\r\n");
  EXPECT_EQ(machine.exception_entries(exception::kSysTick), 5u) << "3 busy-waiting, 2 woken from WFI";
  EXPECT_EQ(machine.exception_entries(exception::kSvCall), 1u);
  EXPECT_EQ(machine.exception_entries(exception::kPendSv), 1u);
  EXPECT_EQ(machine.exception_entries(exception::kFirstIrq + 6), 1u);
  EXPECT_EQ(machine.nvic().current(), 0u) << "back in thread mode";
  EXPECT_GE(machine.now(), 5 * kMillisecond) << "five SysTick periods of 1 ms";
}

TEST(MachineFaults, EachFaultyImageStopsWithOneLine) {
  for (const auto& c : testing::kFaultCases) {
    SCOPED_TRACE(c.image);
    const std::string path = testing::target_image(c.image);
    ASSERT_TARGET_IMAGE_EXISTS(path);
    Board board{kCorvaneBoard};
    Machine& machine = board.machine();
    machine.load(path);
    EXPECT_EQ(machine.run_for(kSecond), RunOutcome::fault);
    EXPECT_EQ(machine.fault_line().rfind(c.line_start, 0), 0u) << machine.fault_line();
    EXPECT_EQ(machine.fault_line().find('\n'), std::string::npos);
  }
}

}  // namespace
}  // namespace corvane::sim
