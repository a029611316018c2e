// What every model shares: the bus map, and the guest mistakes reported with the register's name.
#include <gtest/gtest.h>

#include <string>

#include "board_fixture.hpp"

namespace corvane::sim::testing {
namespace {

using RegisterAccessTest = BoardFixture;

TEST_F(RegisterAccessTest, RegionsMapEachPeripheralAtItsBase) {
  struct Case {
    std::uint32_t base;
    std::string_view name;
  };
  const Case cases[] = {
      {0x4002'1000, "RCC"},   {0x4002'2000, "FLASH"}, {0x4000'7000, "PWR"},    {0x4001'0000, "SYSCFG"},
      {0x4001'0400, "EXTI"},  {0x4001'3000, "SPI1"},  {0x4001'3800, "USART1"}, {0x4000'4400, "USART2"},
      {0x4800'0000, "GPIOA"}, {0x4800'0400, "GPIOB"}, {0x4800'0800, "GPIOC"},
  };
  const std::vector<MappedRegion> regions = mcu.regions();
  ASSERT_EQ(regions.size(), std::size(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found =
        std::find_if(regions.begin(), regions.end(), [&](const MappedRegion& r) { return r.base == c.base; });
    ASSERT_NE(found, regions.end());
    EXPECT_EQ(found->size, 0x400u);
    EXPECT_EQ(found->device->name(), c.name);
  }
}

TEST_F(RegisterAccessTest, AccessWithTheBusClockOffIsReportedAndHasNoEffect) {
  struct Case {
    const char* name;
    std::uint32_t address;
    std::uint32_t value;
    std::uint32_t ahb2, apb1, apb2;  // the enable that clocks it
    const char* warning;
  };
  const Case cases[] = {
      {"GPIOA ODR", kGpioa + GpioPort::kOdr, 0x10, Rcc::kAhb2enrGpioa, 0, 0,
       "GPIOA.ODR: write while the peripheral's bus clock is off"},
      {"GPIOC MODER", kGpioc + GpioPort::kModer, 0, Rcc::kAhb2enrGpioc, 0, 0, "GPIOC.MODER: write while"},
      {"SYSCFG EXTICR1", kSyscfg + Syscfg::kExticr1, 1, 0, 0, Rcc::kApb2enrSyscfg,
       "SYSCFG.EXTICR1: write while"},
      {"PWR CR1", kPwr + Pwr::kCr1, 0x400, 0, Rcc::kApb1enr1Pwr, 0, "PWR.CR1: write while"},
      {"SPI1 CR1", kSpi1 + Spi::kCr1, 0x31C, 0, 0, Rcc::kApb2enrSpi1, "SPI1.CR1: write while"},
      {"USART2 BRR", kUsart2 + Usart::kBrr, 694, 0, Rcc::kApb1enr1Usart2, 0, "USART2.BRR: write while"},
      {"USART1 BRR", kUsart1 + Usart::kBrr, 694, 0, 0, Rcc::kApb2enrUsart1, "USART1.BRR: write while"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mcu.reset();
    clear_log();
    write(c.address, c.value);
    EXPECT_EQ(read(c.address), 0u) << "an unclocked peripheral reads 0";
    EXPECT_NE(log_text().find(c.warning), std::string::npos) << log_text();
    const std::uint32_t unclocked_reads = warnings();
    read(c.address);
    EXPECT_EQ(warnings(), unclocked_reads) << "the same unclocked access is reported once";

    enable_clocks(c.ahb2, c.apb1, c.apb2);
    EXPECT_NE(read(c.address), c.value) << "the unclocked write changed the register";
  }
}

TEST_F(RegisterAccessTest, UnknownOffsetsAndReadOnlyRegistersAreReported) {
  enable_clocks(Rcc::kAhb2enrGpioa, Rcc::kApb1enr1Usart2, 0);
  struct Case {
    const char* name;
    std::uint32_t address;
    const char* warning;
  };
  const Case cases[] = {
      {"hole in the RCC map", kRcc + 0x24, "RCC.+0x024: write to an offset that holds no register"},
      {"past the SPI1 registers", kSpi1 + 0x40, "SPI1.+0x040: write to an offset"},
      {"GPIO input data", kGpioa + GpioPort::kIdr, "GPIOA.IDR: write to a read-only register ignored"},
      {"USART status", kUsart2 + Usart::kIsr, "USART2.ISR: write to a read-only register ignored"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear_log();
    const unsigned before = warnings();
    write(c.address, 0xFFFF);
    EXPECT_EQ(warnings(), before + 1);
    EXPECT_NE(log_text().find(c.warning), std::string::npos) << log_text();
  }
  EXPECT_EQ(read(kGpioa + GpioPort::kIdr) & 0x00FFu, 0u) << "IDR kept its value";
  EXPECT_EQ(read(kRcc + 0x24), 0u);
  EXPECT_NE(log_text().find("RCC.+0x024: read of an offset that holds no register"), std::string::npos);
}

}  // namespace
}  // namespace corvane::sim::testing
