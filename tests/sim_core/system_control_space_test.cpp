// The System Control Space page as the bus sees it: each register block at its address, the lone
// registers of the page, and the answer every model gives for an offset that holds no register.
#include "corvane/sim/core/system_control_space.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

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
  std::ostringstream log_;
  Diagnostics diagnostics_{&log_};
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
  scs_.write(SystemControlRegisters::kStir, 6, 4);
  EXPECT_TRUE(nvic_.pending(exception::kFirstIrq + 6));
  EXPECT_EQ(scs_.read(SystemControlRegisters::kStir, 4), 0u) << "STIR is write-only";
  scs_.write(SystemControlRegisters::kStir, 48, 4);
  EXPECT_FALSE(nvic_.pending(exception::kFirstIrq + 48));
  EXPECT_NE(log_.str().find("SCS.STIR: IRQ 48 is not wired on this chip; ignored"), std::string::npos)
      << log_.str();
}

TEST_F(SystemControlSpaceTest, IctrCountsTheChipsLinesInThirtyTwos) {
  // 48 lines: INTLINESNUM 1, up to 64.
  EXPECT_EQ(scs_.read(SystemControlRegisters::kIctr, 4) & SystemControlRegisters::kIctrIntLinesNum, 1u);
}

// Reserved words get the answer of every peripheral model: reported with the block's name and the
// offset, read 0, writes ignored; the run goes on.
TEST_F(SystemControlSpaceTest, OffsetWithoutARegisterIsReportedAndReadsZero) {
  struct Case {
    const char* name;
    std::uint32_t offset;
    const char* report;
  };
  const Case cases[] = {
      {"between the SCB and the debug registers", 0xE40,
       "SCS.+0xE40: read of an offset that holds no register; reads 0"},
      {"past ISER7 in the NVIC", 0x120, "NVIC.+0x020: read of an offset that holds no register; reads 0"},
      {"between the SCB's ID registers and CPACR", 0xD80,
       "SCB.+0x080: read of an offset that holds no register; reads 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scs_.write(c.offset, 0xFFFF'FFFF, 4);
    EXPECT_EQ(scs_.read(c.offset, 4), 0u);
    EXPECT_NE(log_.str().find(c.report), std::string::npos) << log_.str();
  }
  EXPECT_FALSE(diagnostics_.fatal_condition());
}

}  // namespace
}  // namespace corvane::sim
