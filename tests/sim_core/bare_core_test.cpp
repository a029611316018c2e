// The core with no chip around it: memory, its own devices and nothing on the bus. Target images
// whose start-up touches no peripheral run on it as far as their fault, and the fault line is the
// same as on the board.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "corvane/sim/core/machine.hpp"
#include "target_images.hpp"
#include "test_chip.hpp"

namespace corvane::sim {
namespace {

class BareCore : public ::testing::Test {
 protected:
  void load(const char* name) {
    const std::string path = testing::target_image(name);
    ASSERT_TARGET_IMAGE_EXISTS(path);
    machine_.load(path);
  }
  Machine machine_{testing::test_chip()};
};

TEST_F(BareCore, FaultLineNamesThePcAndItsFunction) {
  ASSERT_NO_FATAL_FAILURE(load("undefined_instruction"));
  ASSERT_EQ(machine_.run_for(kSecond), RunOutcome::fault);
  const std::uint32_t udf = *machine_.image().symbol_address("main");  // the udf is main's first instruction
  char expected[96];
  std::snprintf(expected, sizeof expected,
                "fault: undefined instruction 0xde00 at 0x%08x (pc 0x%08x in main)", udf, udf);
  EXPECT_EQ(machine_.fault_line(), expected);
}

TEST_F(BareCore, StackOverflowIsCaughtInTheHeapReservationTheImageDeclares) {
  ASSERT_NO_FATAL_FAILURE(load("stack_overflow"));
  ASSERT_EQ(machine_.run_for(kSecond), RunOutcome::fault);
  const std::uint32_t end = *machine_.image().symbol_address("_end");
  const std::uint32_t heap = *machine_.image().symbol_address("_Min_Heap_Size");
  EXPECT_GE(machine_.fault()->address, end);
  EXPECT_LT(machine_.fault()->address, end + heap);
}

TEST_F(BareCore, AnAccessToWhereTheChipWouldBeIsReportedAsUnclaimed) {
  // With no bus attached, the USART2 address of the board is nothing at all.
  ASSERT_NO_FATAL_FAILURE(load("exceptions"));
  ASSERT_EQ(machine_.run_for(kSecond), RunOutcome::fault);
  EXPECT_NE(machine_.fault_line().find("peripheral address no model claims at 0x4002"), std::string::npos)
      << machine_.fault_line();
}

}  // namespace
}  // namespace corvane::sim
