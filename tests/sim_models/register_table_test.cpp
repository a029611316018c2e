// The register table every model is built on: what a row's masks make of a write, and a reset
// that brings back every register a guest changed (a freshly built model would hide a field that
// reset() forgets, so the chip is dirtied first and compared with a fresh one).
#include <gtest/gtest.h>

#include <string>

#include "board_fixture.hpp"

namespace corvane::sim::testing {
namespace {

using RegisterTableTest = BoardFixture;

constexpr std::uint32_t kAllClocks = 0xFFFF'FFFF;

TEST_F(RegisterTableTest, RowMasksDecideWhatAWriteChanges) {
  struct Case {
    const char* name;
    std::uint32_t address;
    std::uint32_t value;
    unsigned size;
    std::uint32_t expected;
    ReportKind kind;     // the kind of report the write gives
    const char* report;  // nullptr: no report
  };
  const Case cases[] = {
      {"writable bits only", kPwr + Pwr::kCr2, 0xFFFF'FFFF, 4, 0x0000'06FF, ReportKind::misuse, nullptr},
      {"a byte write keeps the other bytes", kPwr + Pwr::kCr3 + 1, 0x01, 1, 0x0000'0100, ReportKind::misuse,
       nullptr},
      {"a read-only register is left as it is", kPwr + Pwr::kSr2, 0xFFFF'FFFF, 4, 0, ReportKind::misuse,
       "PWR.SR2: write to a read-only register ignored"},
      {"bits whose effect is missing are kept and reported", kPwr + Pwr::kPucra, 0x0001, 4, 0x0001,
       ReportKind::not_modelled, "PWR.PUCRA: standby-mode pull configuration"},
      {"an unimplemented register ignores the write", kFlash + FlashInterface::kKeyr, 0x4567'0123, 4, 0,
       ReportKind::not_modelled, "FLASH.KEYR: flash programming and option bytes is not modelled"},
      {"an offset without a register reads 0", kPwr + 0x1C, 0x1234, 4, 0, ReportKind::misuse,
       "PWR.+0x01C: write to an offset that holds no register"},
  };
  enable_clocks(0, Rcc::kApb1enr1Pwr, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear_log();
    const unsigned before = diagnostics.count(c.kind);
    write(c.address & ~3u, 0);
    write(c.address, c.value, c.size);
    EXPECT_EQ(read(c.address & ~3u), c.expected);
    if (c.report == nullptr) {
      EXPECT_EQ(diagnostics.warning_count(), 0u) << log_text();
      EXPECT_EQ(diagnostics.not_modelled_count(), 0u) << log_text();
    } else {
      EXPECT_GT(diagnostics.count(c.kind), before);
      EXPECT_NE(log_text().find(c.report), std::string::npos) << log_text();
    }
  }
}

TEST_F(RegisterTableTest, WriteOneClearsOnlyTheBitsWrittenAsOne) {
  enable_clocks(0, 0, 0);
  write(kExti + Exti::kImr1, 0);
  write(kExti + Exti::kSwier1, (1u << 3) | (1u << 5));
  ASSERT_EQ(read(kExti + Exti::kPr1), (1u << 3) | (1u << 5));
  write(kExti + Exti::kPr1, 1u << 3);
  EXPECT_EQ(read(kExti + Exti::kPr1), 1u << 5);
  write(kExti + Exti::kPr1, 0);
  EXPECT_EQ(read(kExti + Exti::kPr1), 1u << 5) << "a written zero leaves the bit";
}

// Every register of every peripheral, written with the opposite of its reset value (so that a
// register that resets to all ones is dirtied too), then the chip reset: each reads as on a chip
// that was never touched.
TEST_F(RegisterTableTest, ResetBringsBackEveryRegisterAGuestChanged) {
  Scheduler fresh_scheduler;
  Diagnostics quiet;
  RecordingInterruptSink fresh_interrupts;
  Stm32l476Peripherals fresh(fresh_scheduler, quiet, fresh_interrupts);
  const auto enable_everything = [&](auto&& write_to) {
    write_to(kRcc + Rcc::kAhb2enr, kAllClocks);
    write_to(kRcc + Rcc::kApb1enr1, kAllClocks);
    write_to(kRcc + Rcc::kApb2enr, kAllClocks);
    write_to(kPwr + Pwr::kCr1, Pwr::kCr1Dbp | (1u << Pwr::kCr1VosShift));
  };
  enable_everything([&](std::uint32_t address, std::uint32_t value) { write(address, value); });
  for (const MappedRegion& region : mcu.regions()) {
    const auto* model = dynamic_cast<const PeripheralModel*>(region.device);
    ASSERT_NE(model, nullptr) << region.device->name();
    // Last offset first, so that a set/reset register (BRR, BSRR) does not undo its data register.
    for (auto row = model->registers().rbegin(); row != model->registers().rend(); ++row) {
      if (region.base == kRcc && (row->offset == Rcc::kCr || row->offset == Rcc::kCfgr))
        continue;  // keep the core's clock
      region.device->write(row->offset, ~row->reset, 4);
    }
  }
  mcu.reset();
  enable_everything([&](std::uint32_t address, std::uint32_t value) { write(address, value); });
  const std::vector<MappedRegion> fresh_regions = fresh.regions();
  enable_everything([&](std::uint32_t address, std::uint32_t value) {
    for (const MappedRegion& region : fresh_regions) {
      if (address >= region.base && address < region.base + region.size)
        region.device->write(address - region.base, value, 4);
    }
  });
  const std::vector<MappedRegion> regions = mcu.regions();
  for (std::size_t i = 0; i < regions.size(); ++i) {
    const auto* model = dynamic_cast<const PeripheralModel*>(regions[i].device);
    for (const RegisterInfo& row : model->registers()) {
      EXPECT_EQ(regions[i].device->read(row.offset, 4), fresh_regions[i].device->read(row.offset, 4))
          << model->name() << '.' << row.name;
    }
  }
}

}  // namespace
}  // namespace corvane::sim::testing
