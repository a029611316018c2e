// The peripheral catalogue: its rows against the reference manual's other tables, and a model that
// exists only as one extra row, which the chip then builds, maps, clock-checks and resets like the
// others.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "board_fixture.hpp"
#include "corvane/sim/models/stm32l476_interrupts.hpp"

namespace corvane::sim::testing {
namespace {

TEST(Catalogue, RowsAgreeWithTheInterruptTableAndTheRccRegisterNames) {
  Scheduler scheduler;
  Diagnostics diagnostics;
  RecordingInterruptSink interrupts;
  Stm32l476Peripherals mcu(scheduler, diagnostics, interrupts);
  std::map<unsigned, std::string_view> owner;
  for (const PeripheralRow& row : kStm32l476Catalogue) {
    SCOPED_TRACE(row.name);
    for (const unsigned irq : row.irqs.lines()) {
      ASSERT_LT(irq, kStm32l476Interrupts.size());
      EXPECT_EQ(kStm32l476Interrupts[irq].substr(0, row.name.size()), row.name) << "IRQ " << irq;
      EXPECT_TRUE(owner.emplace(irq, row.name).second) << "IRQ " << irq << " is " << owner[irq] << "'s too";
    }
    if (!row.gate) continue;
    const std::string_view enable = mcu.rcc().register_name(row.gate->enable_register);
    const std::string_view reset = mcu.rcc().register_name(row.gate->reset_register);
    EXPECT_NE(enable.find("ENR"), std::string_view::npos) << enable;
    EXPECT_EQ(reset.substr(0, reset.find("RSTR")), enable.substr(0, enable.find("ENR")))
        << "the reset bit sits in the enable register's sibling: " << enable << " / " << reset;
    EXPECT_EQ(std::popcount(row.gate->bit), 1) << "one enable bit";
  }
}

// A test double with one register, fitted as TIM6 (APB1ENR1 TIM6EN, APB1RSTR1 TIM6RST, bit 4).
class ScratchRegister final : public PeripheralModel {
 public:
  static constexpr std::uint32_t kDr = 0x24;
  static constexpr std::uint32_t kDrReset = 0x1234;
  ScratchRegister(const PeripheralRow& row, const ModelWiring& wiring)
      : PeripheralModel(row.name, kRegisters, wiring.diagnostics, wiring.clocks, row.gate) {}

 private:
  static constexpr RegisterInfo kRegisters[] = {
      {.offset = kDr, .name = "DR", .reset = kDrReset, .writable = 0xFFFF},
  };
};

constexpr std::uint32_t kTim6Bit = 1u << 4;
constexpr PeripheralRow kScratchRow{
    .name = "TIM6",
    .base = 0x4000'1000,
    .gate = ClockGate{Rcc::kApb1enr1, Rcc::kApb1rstr1, kTim6Bit},
    .kernel = {.bus = BusClock::pclk1},
    .irqs = {54},
    .make = build<ScratchRegister>,
};

TEST(Catalogue, AModelAddedAsOneRowIsMappedClockCheckedAndReset) {
  std::vector<PeripheralRow> rows(std::begin(kStm32l476Catalogue), std::end(kStm32l476Catalogue));
  rows.push_back(kScratchRow);
  std::ostringstream log;
  Scheduler scheduler;
  Diagnostics diagnostics(&log);
  RecordingInterruptSink interrupts;
  Stm32l476Peripherals mcu(scheduler, diagnostics, interrupts, rows);

  const std::vector<MappedRegion> regions = mcu.regions();
  const auto region = std::find_if(regions.begin(), regions.end(),
                                   [](const MappedRegion& r) { return r.base == kScratchRow.base; });
  ASSERT_NE(region, regions.end()) << "the row's base is mapped";
  MmioDevice& scratch = *region->device;
  EXPECT_EQ(scratch.name(), "TIM6");
  Rcc& rcc = mcu.rcc();
  const auto rcc_set = [&](std::uint32_t reg, std::uint32_t bits) {
    rcc.write(reg, rcc.read(reg, 4) | bits, 4);
  };
  const auto rcc_clear = [&](std::uint32_t reg, std::uint32_t bits) {
    rcc.write(reg, rcc.read(reg, 4) & ~bits, 4);
  };

  scratch.write(ScratchRegister::kDr, 0x00AA, 4);
  EXPECT_NE(log.str().find("TIM6.DR: write while the peripheral's bus clock is off"), std::string::npos)
      << log.str();
  rcc_set(Rcc::kApb1enr1, kTim6Bit);
  EXPECT_EQ(scratch.read(ScratchRegister::kDr, 4), ScratchRegister::kDrReset)
      << "the unclocked write had an effect";

  struct Case {
    const char* name;
    std::function<void()> reset;
  };
  const Case cases[] = {
      {"its RCC reset bit",
       [&] { rcc_set(Rcc::kApb1rstr1, kTim6Bit), rcc_clear(Rcc::kApb1rstr1, kTim6Bit); }},
      {"the chip's reset", [&] { mcu.reset(), rcc_set(Rcc::kApb1enr1, kTim6Bit); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch.write(ScratchRegister::kDr, 0x00AA, 4);
    ASSERT_EQ(scratch.read(ScratchRegister::kDr, 4), 0x00AAu);
    c.reset();
    EXPECT_EQ(scratch.read(ScratchRegister::kDr, 4), ScratchRegister::kDrReset);
  }
  EXPECT_EQ(mcu.interrupt_holder(54), "the TIM6 pending bit");
}

}  // namespace
}  // namespace corvane::sim::testing
