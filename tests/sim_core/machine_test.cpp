// The machine on the target images: exception entry and return, and the fault each faulty image
// ends with, as the one line the command line prints.
#include "corvane/sim/core/machine.hpp"

#include <gtest/gtest.h>

#include "target_images.hpp"

namespace corvane::sim {
namespace {

TEST(MachineExceptions, TakesAndReturnsFromSysTickSvcPendSvAndAnInterruptAndWakesFromWfi) {
  const std::string path = testing::target_image("exceptions");
  ASSERT_TARGET_IMAGE_EXISTS(path);
  Machine machine;
  machine.load(path);
  const auto outcome =
      machine.run_until([&] { return machine.console().ends_with("\r\n"); }, 100 * kMillisecond);
  ASSERT_EQ(outcome, RunOutcome::stopped) << machine.fault_line();
  // The image checks IPSR in each handler, its FP register and the entry counts, and says so.
  EXPECT_EQ(machine.console(), "exceptions ok\r\n");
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
    Machine machine;
    machine.load(path);
    EXPECT_EQ(machine.run_for(kSecond), RunOutcome::fault);
    EXPECT_EQ(machine.fault_line().rfind(c.line_start, 0), 0u) << machine.fault_line();
    EXPECT_EQ(machine.fault_line().find('\n'), std::string::npos);
  }
}

TEST(MachineFaults, FaultLineNamesThePcAndItsFunction) {
  const std::string path = testing::target_image("undefined_instruction");
  ASSERT_TARGET_IMAGE_EXISTS(path);
  Machine machine;
  machine.load(path);
  ASSERT_EQ(machine.run_for(kSecond), RunOutcome::fault);
  const std::uint32_t udf = *machine.image().symbol_address("main");  // the udf is main's first instruction
  char expected[96];
  std::snprintf(expected, sizeof expected,
                "fault: undefined instruction 0xde00 at 0x%08x (pc 0x%08x in main)", udf, udf);
  EXPECT_EQ(machine.fault_line(), expected);
}

TEST(MachineFaults, StackOverflowIsCaughtAtTheHeapPartOfTheReservation) {
  const std::string path = testing::target_image("stack_overflow");
  ASSERT_TARGET_IMAGE_EXISTS(path);
  Machine machine;
  machine.load(path);
  ASSERT_EQ(machine.run_for(kSecond), RunOutcome::fault);
  const std::uint32_t end = *machine.image().symbol_address("_end");
  EXPECT_GE(machine.fault()->address, end);
  EXPECT_LT(machine.fault()->address, end + MemoryMap::kHeapReserve);
}

}  // namespace
}  // namespace corvane::sim
