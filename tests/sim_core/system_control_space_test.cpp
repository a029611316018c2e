// The System Control Space page as the bus sees it: each register block at its address, the lone
// registers of the page, and a fatal access for an offset nothing models.
#include "corvane/sim/core/system_control_space.hpp"

#include <gtest/gtest.h>

#include "test_chip.hpp"

namespace corvane::sim {
namespace {

class NoClocks final : public CoreClock {
 public:
  std::uint32_t hclk_hz() const override { return 4'000'000; }
};

class SystemControlSpaceTest : public ::testing::Test {
 protected:
  Scheduler scheduler_;
  NoClocks clocks_;
  Diagnostics diagnostics_;
  Nvic nvic_{diagnostics_, testing::test_chip_interrupts()};
  Scb scb_{nvic_, diagnostics_};
  SysTick systick_{scheduler_, clocks_, nvic_, diagnostics_};
  SystemControlSpace scs_{systick_, nvic_, scb_, diagnostics_};
};

TEST_F(SystemControlSpaceTest, RoutesEachRegisterToItsBlock) {
  struct Case {
    const char* name;
    std::uint32_t address;
    std::uint32_t value;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"SysTick LOAD at 0xE000E014", 0xE000E014, 79'999, 79'999},
      {"NVIC ISER0 at 0xE000E100", 0xE000E100, 1u << 6, 1u << 6},
      {"NVIC IPR1 at 0xE000E404", 0xE000E404, 0x00F00000, 0x00F00000},
      {"SCB VTOR at 0xE000ED08", 0xE000ED08, 0x08000000, 0x08000000},
      {"SCB CPACR at 0xE000ED88", 0xE000ED88, 0x00F00000, 0x00F00000},
      {"FPU FPCCR at 0xE000EF34", 0xE000EF34, 0x80000000, 0x80000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scs_.write(c.address - SystemControlSpace::kBase, c.value, 4);
    EXPECT_EQ(scs_.read(c.address - SystemControlSpace::kBase, 4), c.expected);
  }
  EXPECT_EQ(systick_.read(SysTick::kLoad, 4), 79'999u);
  EXPECT_EQ(scb_.vtor(), 0x08000000u);
  EXPECT_FALSE(diagnostics_.fatal_condition());
}

TEST_F(SystemControlSpaceTest, StirPendsTheInterruptItNames) {
  scs_.write(SystemControlSpace::kStir, 6, 4);
  EXPECT_TRUE(nvic_.pending(exception::kFirstIrq + 6));
}

TEST_F(SystemControlSpaceTest, UnmodelledRegisterIsAFatalAccess) {
  scs_.read(0xE40, 4);  // a reserved word between the SCB and the debug registers
  ASSERT_TRUE(diagnostics_.fatal_condition());
  EXPECT_EQ(diagnostics_.fatal_condition()->what, "read of unmodelled system control register");
  EXPECT_EQ(diagnostics_.fatal_condition()->address, 0xE000EE40u);
}

}  // namespace
}  // namespace corvane::sim
