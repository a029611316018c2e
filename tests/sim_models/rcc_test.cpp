// RCC: the clock tree its registers make, the ready flags and the clock-limit checks.
#include <gtest/gtest.h>

#include "board_fixture.hpp"

namespace corvane::sim::testing {
namespace {

using RccTest = BoardFixture;

constexpr std::uint32_t kMhz = 1'000'000;

struct Rates {
  std::uint32_t sysclk, hclk, pclk1, pclk2, usart2;
};

void expect_rates(const ClockTree& clocks, const Rates& expected) {
  EXPECT_EQ(clocks.sysclk_hz(), expected.sysclk) << "SYSCLK";
  EXPECT_EQ(clocks.hclk_hz(), expected.hclk) << "HCLK";
  EXPECT_EQ(clocks.pclk1_hz(), expected.pclk1) << "PCLK1";
  EXPECT_EQ(clocks.pclk2_hz(), expected.pclk2) << "PCLK2";
  EXPECT_EQ(clocks.kernel_hz(stm32l476_row("USART2").kernel), expected.usart2) << "USART2 kernel clock";
}

TEST_F(RccTest, ResetRunsEverythingFromMsiAtFourMegahertz) {
  expect_rates(mcu.clocks(), {4 * kMhz, 4 * kMhz, 4 * kMhz, 4 * kMhz, 4 * kMhz});
  EXPECT_EQ(read(kRcc + Rcc::kCr), 0x0000'0063u) << "MSION, MSIRDY, MSIRANGE 6";
  EXPECT_EQ(read(kRcc + Rcc::kCfgr), 0u);
  EXPECT_EQ(read(kRcc + Rcc::kPllcfgr), 0x0000'1000u);
  EXPECT_EQ(read(kRcc + Rcc::kCsr), 0x0C00'0600u) << "MSISRANGE 6 and the pin/BOR reset flags";
  EXPECT_EQ(read(kRcc + Rcc::kAhb1enr), 0x0000'0100u);
  EXPECT_EQ(read(kRcc + Rcc::kApb1enr1), 0u);
  EXPECT_EQ(read(kFlash + FlashInterface::kAcr), 0x0000'0600u);
  EXPECT_EQ(read(kPwr + Pwr::kCr1), 0u) << "PWR reads 0 while its bus clock is off";
  set_bits(kRcc + Rcc::kApb1enr1, Rcc::kApb1enr1Pwr);
  EXPECT_EQ(read(kPwr + Pwr::kCr1), 0x0000'0200u);
}

TEST_F(RccTest, RatesFollowEachRegisterChangeAndThePllLockAtOnce) {
  // Each step asks for the rates before the change, so a rate kept from the step before shows.
  expect_rates(mcu.clocks(), {4 * kMhz, 4 * kMhz, 4 * kMhz, 4 * kMhz, 4 * kMhz});
  modify(kRcc + Rcc::kCr, Rcc::kMsirange, (7u << Rcc::kMsirangeShift) | Rcc::kMsirgsel);  // MSI 8 MHz
  expect_rates(mcu.clocks(), {8 * kMhz, 8 * kMhz, 8 * kMhz, 8 * kMhz, 8 * kMhz});
  modify(kRcc + Rcc::kCfgr, Rcc::kPpre1, 4u << Rcc::kPpre1Shift);  // APB1 at HCLK / 2
  expect_rates(mcu.clocks(), {8 * kMhz, 8 * kMhz, 4 * kMhz, 8 * kMhz, 4 * kMhz});
  // The PLL from MSI: 8 MHz / 1 * 16 / 2 = 64 MHz, selected before it locks.
  write(kRcc + Rcc::kPllcfgr, 1u | (16u << Rcc::kPllnShift) | Rcc::kPllren);
  set_bits(kRcc + Rcc::kCr, Rcc::kPllon);
  modify(kRcc + Rcc::kCfgr, Rcc::kSw, 3u);
  expect_rates(mcu.clocks(), {8 * kMhz, 8 * kMhz, 4 * kMhz, 8 * kMhz, 4 * kMhz});
  scheduler.advance_to(scheduler.now() + Rcc::kPllLockTime);
  expect_rates(mcu.clocks(), {64 * kMhz, 64 * kMhz, 32 * kMhz, 64 * kMhz, 32 * kMhz});
  // Off the PLL and back to MSI; then the PLL off and on again: a new lock time, not the old one.
  modify(kRcc + Rcc::kCfgr, Rcc::kSw, 0u);
  expect_rates(mcu.clocks(), {8 * kMhz, 8 * kMhz, 4 * kMhz, 8 * kMhz, 4 * kMhz});
  modify(kRcc + Rcc::kCr, Rcc::kPllon, 0u);
  set_bits(kRcc + Rcc::kCr, Rcc::kPllon);
  EXPECT_EQ(read(kRcc + Rcc::kCr) & Rcc::kPllrdy, 0u) << "locking again";
  modify(kRcc + Rcc::kCfgr, Rcc::kSw, 3u);
  expect_rates(mcu.clocks(), {8 * kMhz, 8 * kMhz, 4 * kMhz, 8 * kMhz, 4 * kMhz});
  scheduler.advance_to(scheduler.now() + Rcc::kPllLockTime);
  expect_rates(mcu.clocks(), {64 * kMhz, 64 * kMhz, 32 * kMhz, 64 * kMhz, 32 * kMhz});
}

TEST_F(RccTest, FirmwarePllSetupGivesEightyMegahertzEverywhere) {
  configure_80mhz();
  expect_rates(mcu.clocks(), {80 * kMhz, 80 * kMhz, 80 * kMhz, 80 * kMhz, 80 * kMhz});
  EXPECT_EQ(read(kRcc + Rcc::kCfgr) & 0xFu, 0xFu) << "SW and SWS both PLL";
  EXPECT_EQ(read(kFlash + FlashInterface::kAcr) & 0x7u, 4u) << "latency reads back";
  EXPECT_EQ(warnings(), 0u) << log_text();
  EXPECT_EQ(not_modelled(), 0u) << log_text();
}

TEST_F(RccTest, AWrongPllOrPrescalerShowsAsAWrongSpeed) {
  struct Case {
    const char* name;
    std::uint32_t pll;                   // PLLCFGR fields (PLLSRC, M, N, R)
    std::uint32_t cfgr_clear, cfgr_set;  // after the switch to the PLL
    std::uint32_t usart2sel;
    Rates expected;
  };
  const Case cases[] = {
      {"PLLN 36 instead of 40",
       (36u << 8) | 1u,
       0,
       0,
       0,
       {72 * kMhz, 72 * kMhz, 72 * kMhz, 72 * kMhz, 72 * kMhz}},
      {"PLLR divide by 4",
       kFirmwarePll | (1u << 25),
       0,
       0,
       0,
       {40 * kMhz, 40 * kMhz, 40 * kMhz, 40 * kMhz, 40 * kMhz}},
      {"PLLM divide by 2",
       kFirmwarePll | (1u << 4),
       0,
       0,
       0,
       {40 * kMhz, 40 * kMhz, 40 * kMhz, 40 * kMhz, 40 * kMhz}},
      {"HPRE divide by 2",
       kFirmwarePll,
       0xFu << 4,
       0x8u << 4,
       0,
       {80 * kMhz, 40 * kMhz, 40 * kMhz, 40 * kMhz, 40 * kMhz}},
      {"HPRE divide by 64",
       kFirmwarePll,
       0xFu << 4,
       0xCu << 4,
       0,
       {80 * kMhz, 1'250'000, 1'250'000, 1'250'000, 1'250'000}},
      {"PPRE1 divide by 4",
       kFirmwarePll,
       0x7u << 8,
       0x5u << 8,
       0,
       {80 * kMhz, 80 * kMhz, 20 * kMhz, 80 * kMhz, 20 * kMhz}},
      {"PPRE2 divide by 16",
       kFirmwarePll,
       0x7u << 11,
       0x7u << 11,
       0,
       {80 * kMhz, 80 * kMhz, 80 * kMhz, 5 * kMhz, 80 * kMhz}},
      {"USART2 on SYSCLK",
       kFirmwarePll,
       0x7u << 8,
       0x4u << 8,
       1,
       {80 * kMhz, 80 * kMhz, 40 * kMhz, 80 * kMhz, 80 * kMhz}},
      {"USART2 on HSI16 left off", kFirmwarePll, 0, 0, 2, {80 * kMhz, 80 * kMhz, 80 * kMhz, 80 * kMhz, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mcu.reset();
    configure_80mhz(c.pll);
    modify(kRcc + Rcc::kCfgr, c.cfgr_clear, c.cfgr_set);
    modify(kRcc + Rcc::kCcipr, 0x3u << 2, c.usart2sel << 2);
    expect_rates(mcu.clocks(), c.expected);
  }
}

TEST_F(RccTest, APllFedByAnOscillatorThatIsOffGivesNoClockAndNoSwitch) {
  modify(kRcc + Rcc::kPllcfgr, kPllFields, (20u << 8) | 2u);  // HSI16 x20 / 2, HSI16 left off
  set_bits(kRcc + Rcc::kCr, 1u << 24);
  set_bits(kRcc + Rcc::kPllcfgr, 1u << 24);
  scheduler.advance_to(scheduler.now() + 10 * Rcc::kPllLockTime);
  modify(kRcc + Rcc::kCfgr, 0x3u, 0x3u);
  EXPECT_EQ(mcu.rcc().pllclk_hz(), 0u);
  EXPECT_EQ((read(kRcc + Rcc::kCfgr) >> 2) & 0x3u, 0u) << "SWS stays MSI";
  EXPECT_EQ(mcu.clocks().sysclk_hz(), 4 * kMhz);
}

TEST_F(RccTest, MsiFrequencyComesFromTheRangeThatMsirgselSelects) {
  struct Case {
    const char* name;
    std::uint32_t cr_set;
    std::uint32_t csr_range;
    std::uint32_t expected_hz;
  };
  const Case cases[] = {
      {"standby range 6 at reset", 0, 6, 4 * kMhz},
      {"standby range 7", 0, 7, 8 * kMhz},
      {"CR range 11 ignored without MSIRGSEL", 11u << 4, 6, 4 * kMhz},
      {"CR range 11 with MSIRGSEL", (11u << 4) | (1u << 3), 6, 48 * kMhz},
      {"CR range 0 with MSIRGSEL", (0u << 4) | (1u << 3), 6, 100'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mcu.reset();
    modify(kRcc + Rcc::kCsr, 0xFu << 8, c.csr_range << 8);
    modify(kRcc + Rcc::kCr, 0xFu << 4, c.cr_set);
    EXPECT_EQ(mcu.clocks().sysclk_hz(), c.expected_hz);
  }
}

TEST_F(RccTest, PllrdyFollowsPllonAfterTheLockTime) {
  set_bits(kRcc + Rcc::kPllcfgr, 1u);  // PLLSRC MSI; N 16 at reset: VCO 64 MHz
  const SimTime on = scheduler.now();
  set_bits(kRcc + Rcc::kCr, 1u << 24);
  scheduler.clear_ready_hint();
  EXPECT_EQ(read(kRcc + Rcc::kCr) & (1u << 25), 0u) << "PLLRDY before the lock time";
  ASSERT_TRUE(scheduler.ready_hint().has_value()) << "a PLLRDY poll must tell when it can change";
  EXPECT_EQ(*scheduler.ready_hint(), on + Rcc::kPllLockTime);

  scheduler.advance_to(on + Rcc::kPllLockTime);
  EXPECT_NE(read(kRcc + Rcc::kCr) & (1u << 25), 0u) << "PLLRDY once locked";

  modify(kRcc + Rcc::kCr, 1u << 24, 0);
  EXPECT_EQ(read(kRcc + Rcc::kCr) & (1u << 25), 0u) << "PLLRDY clears with PLLON";
}

TEST_F(RccTest, SwsFollowsSwOnceTheSelectedClockIsReady) {
  struct Step {
    const char* action;
    std::uint32_t cr_set, cr_clear, sw;
    SimTime wait;
    std::uint32_t expected_sws;
    std::uint32_t expected_sysclk;
  };
  const Step steps[] = {
      {"select HSI16 while it is off", 0, 0, 1, 0, 0, 4 * kMhz},
      {"switch HSI16 on", 1u << 8, 0, 1, 0, 1, 16 * kMhz},
      {"select the PLL (MSI x16 / 2) before it is on", 0, 0, 3, 0, 1, 16 * kMhz},
      {"switch the PLL on", 1u << 24, 0, 3, 0, 1, 16 * kMhz},
      {"wait for the lock", 0, 0, 3, Rcc::kPllLockTime, 3, 32 * kMhz},
      {"back to MSI", 0, 0, 0, 0, 0, 4 * kMhz},
  };
  modify(kRcc + Rcc::kPllcfgr, 0x3u, 1u);
  set_bits(kRcc + Rcc::kPllcfgr, 1u << 24);  // PLLREN
  for (const Step& s : steps) {
    SCOPED_TRACE(s.action);
    modify(kRcc + Rcc::kCr, s.cr_clear, s.cr_set);
    modify(kRcc + Rcc::kCfgr, 0x3u, s.sw);
    scheduler.advance_to(scheduler.now() + s.wait);
    EXPECT_EQ((read(kRcc + Rcc::kCfgr) >> 2) & 0x3u, s.expected_sws);
    EXPECT_EQ(mcu.clocks().sysclk_hz(), s.expected_sysclk);
  }
}

TEST_F(RccTest, ClockLimitsAreReported) {
  struct Case {
    const char* name;
    std::uint32_t latency;
    std::uint32_t vos;
    std::uint32_t plln;
    const char* expected;  // nullptr: no warning
  };
  const Case cases[] = {
      {"80 MHz with 4 wait states", 4, 1, 40, nullptr},
      {"80 MHz with 0 wait states", 0, 1, 40,
       "needs 4 flash wait states in range 1, but FLASH ACR LATENCY is 0"},
      {"80 MHz with 3 wait states", 3, 1, 40, "needs 4 flash wait states"},
      {"64 MHz with 3 wait states", 3, 1, 32, nullptr},
      {"80 MHz in regulator range 2", 4, 2, 40, "above the 26 MHz allowed in regulator range 2"},
      {"96 MHz", 4, 1, 48, "SYSCLK 96 MHz is above the chip's 80 MHz"},
      {"PLLN 90: VCO 360 MHz", 4, 1, 90, "PLL VCO 360 MHz is outside 64 to 344 MHz"},
      {"PLLN 7", 4, 1, 7, "PLLN 7 is outside 8 to 86"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mcu.reset();
    clear_log();
    const unsigned before = warnings();
    const unsigned not_modelled_before = not_modelled();
    set_bits(kRcc + Rcc::kApb1enr1, Rcc::kApb1enr1Pwr);
    modify(kFlash + FlashInterface::kAcr, 0x7u, c.latency);
    modify(kPwr + Pwr::kCr1, 0x3u << 9, c.vos << 9);
    modify(kRcc + Rcc::kPllcfgr, kPllFields, (c.plln << 8) | 1u);
    set_bits(kRcc + Rcc::kCr, 1u << 24);
    set_bits(kRcc + Rcc::kPllcfgr, 1u << 24);
    scheduler.advance_to(scheduler.now() + Rcc::kPllLockTime);
    modify(kRcc + Rcc::kCfgr, 0x3u, 0x3u);
    if (c.expected == nullptr) {
      EXPECT_EQ(warnings(), before) << log_text();
      EXPECT_EQ(not_modelled(), not_modelled_before) << log_text();
    } else {
      EXPECT_GT(warnings(), before);
      EXPECT_NE(log_text().find(c.expected), std::string::npos) << log_text();
    }
  }
}

TEST_F(RccTest, LoweringTheWaitStatesUnderARunningClockIsReported) {
  configure_80mhz();
  ASSERT_EQ(warnings(), 0u) << log_text();
  ASSERT_EQ(not_modelled(), 0u) << log_text();
  modify(kFlash + FlashInterface::kAcr, 0x7u, 2);
  EXPECT_EQ(warnings(), 1u);
  EXPECT_NE(log_text().find("needs 4 flash wait states in range 1, but FLASH ACR LATENCY is 2"),
            std::string::npos)
      << log_text();
}

TEST_F(RccTest, PllConfigurationIsFrozenWhileThePllRuns) {
  configure_80mhz();
  modify(kRcc + Rcc::kPllcfgr, 0x7Fu << 8, 50u << 8);
  EXPECT_EQ((read(kRcc + Rcc::kPllcfgr) >> 8) & 0x7Fu, 40u);
  EXPECT_EQ(mcu.clocks().sysclk_hz(), 80 * kMhz);
  EXPECT_NE(log_text().find("RCC.PLLCFGR: PLL configuration changed while PLLON is set"), std::string::npos)
      << log_text();
}

// USART1 sits on APB2 and has its own selector (CCIPR bits 1:0); with APB1 and APB2 at different
// rates the two USARTs' kernel clocks tell the buses apart.
TEST_F(RccTest, EachUsartTakesTheKernelClockItsOwnSelectorPicks) {
  configure_80mhz();
  modify(kRcc + Rcc::kCfgr, 0x7u << 8, 0x5u << 8);    // PPRE1 / 4: PCLK1 20 MHz
  modify(kRcc + Rcc::kCfgr, 0x7u << 11, 0x4u << 11);  // PPRE2 / 2: PCLK2 40 MHz
  struct Case {
    const char* name;
    std::uint32_t ccipr;
    std::uint32_t usart1, usart2;
  };
  const Case cases[] = {
      {"both on their bus clock", 0x0, 40 * kMhz, 20 * kMhz},
      {"USART1 on SYSCLK", 0x1, 80 * kMhz, 20 * kMhz},
      {"USART2 on SYSCLK", 0x1u << 2, 40 * kMhz, 80 * kMhz},
      {"USART1 on HSI16, which is off", 0x2, 0, 20 * kMhz},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    modify(kRcc + Rcc::kCcipr, 0xFu, c.ccipr);
    EXPECT_EQ(mcu.clocks().kernel_hz(stm32l476_row("USART1").kernel), c.usart1);
    EXPECT_EQ(mcu.clocks().kernel_hz(stm32l476_row("USART2").kernel), c.usart2);
  }
}

TEST_F(RccTest, ResetBitsPutThePeripheralBackToItsResetState) {
  struct Case {
    const char* name;
    std::uint32_t reset_register;
    std::uint32_t reset_bit;
    std::uint32_t address;  // a register the case changes
    std::uint32_t value;
    std::uint32_t reset_value;
  };
  const Case cases[] = {
      {"GPIOA", Rcc::kAhb2rstr, Rcc::kAhb2enrGpioa, kGpioa + GpioPort::kOdr, 0x00FF, 0},
      {"SYSCFG", Rcc::kApb2rstr, Rcc::kApb2enrSyscfg, kSyscfg + Syscfg::kExticr1, 0x0001, 0},
      {"SPI1", Rcc::kApb2rstr, Rcc::kApb2enrSpi1, kSpi1 + Spi::kCrcpr, 0x0011, 7},
      {"USART2", Rcc::kApb1rstr1, Rcc::kApb1enr1Usart2, kUsart2 + Usart::kBrr, 694, 0},
      {"USART1", Rcc::kApb2rstr, Rcc::kApb2enrUsart1, kUsart1 + Usart::kBrr, 694, 0},
      {"PWR", Rcc::kApb1rstr1, Rcc::kApb1enr1Pwr, kPwr + Pwr::kCr2, 0x0001, 0},
  };
  // The reset and enable bits of a peripheral sit at the same place in their registers.
  enable_clocks(Rcc::kAhb2enrGpioa, Rcc::kApb1enr1Usart2 | Rcc::kApb1enr1Pwr,
                Rcc::kApb2enrSyscfg | Rcc::kApb2enrSpi1 | Rcc::kApb2enrUsart1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(c.address, c.value);
    ASSERT_EQ(read(c.address), c.value);
    set_bits(kRcc + c.reset_register, c.reset_bit);
    modify(kRcc + c.reset_register, c.reset_bit, 0);
    EXPECT_EQ(read(c.address), c.reset_value);
  }
}

TEST_F(RccTest, BackupDomainIsWritableOnlyWithDbp) {
  enable_clocks(0, Rcc::kApb1enr1Pwr, 0);
  write(kRcc + Rcc::kBdcr, Rcc::kLseon);
  EXPECT_EQ(read(kRcc + Rcc::kBdcr), 0u) << "PWR CR1 DBP clear: BDCR is write-protected";
  EXPECT_NE(log_text().find("RCC.BDCR: write while the backup domain is write-protected"), std::string::npos)
      << log_text();
  set_bits(kPwr + Pwr::kCr1, Pwr::kCr1Dbp);
  write(kRcc + Rcc::kBdcr, Rcc::kLseon);
  EXPECT_EQ(read(kRcc + Rcc::kBdcr), Rcc::kLseon | Rcc::kLserdy);
}

}  // namespace
}  // namespace corvane::sim::testing
