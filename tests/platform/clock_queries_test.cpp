// Clock-tree queries and the USART2 baud-rate divisor they feed, computed from RCC register contents.
#include <gtest/gtest.h>

#include <cstdint>

#include "host_registers.h"
#include "stm32l4xx_ll_rcc.h"
#include "stm32l4xx_ll_usart.h"

namespace {

// Loads chosen clock trees into the RCC registers and checks the frequencies computed from them,
// along with the USART2 set-up that divides such a frequency into a baud rate. Cases pass through
// load, which resets the blocks first, so nothing carries over from the previous row. The
// remaining tests vary one stage of the tree at a time: bus prescalers, switch status, PLL
// dividers and MSI range.
constexpr uint32_t kSwsMsi = LL_RCC_SYS_CLKSOURCE_STATUS_MSI;
constexpr uint32_t kSwsHsi = LL_RCC_SYS_CLKSOURCE_STATUS_HSI;
// Holds both the request (SW) and the status (SWS), as the register reads once a switch to the PLL
// has completed.
constexpr uint32_t kSwsPll = LL_RCC_SYS_CLKSOURCE_STATUS_PLL | LL_RCC_SYS_CLKSOURCE_PLL;
// PLL from MSI: M 1, N 40, R 2, R output on: 4 MHz * 40 / 2 = 80 MHz.
constexpr uint32_t kPll80FromMsi = RCC_PLLCFGR_PLLREN | (40U << RCC_PLLCFGR_PLLN_Pos) | LL_RCC_PLLSOURCE_MSI;
constexpr uint32_t kMsiRange6 = 6U << RCC_CSR_MSISRANGE_Pos;

// Raw register contents. The tables fill this by position, so reordering the fields would silently
// put values in the wrong registers.
struct ClockTree {
  uint32_t cr;
  uint32_t cfgr;
  uint32_t pllcfgr;
  uint32_t csr;
  uint32_t ccipr;
};

// The reset has to come first: it writes CR, PLLCFGR and CSR itself and would overwrite the values
// of the case.
void load(const ClockTree& tree) {
  reset_host_registers();
  RCC->CR = tree.cr;
  RCC->CFGR = tree.cfgr;
  RCC->PLLCFGR = tree.pllcfgr;
  RCC->CSR = tree.csr;
  RCC->CCIPR = tree.ccipr;
}

LL_USART_InitTypeDef console_settings() {
  LL_USART_InitTypeDef init{};
  init.BaudRate = 115200;
  init.DataWidth = LL_USART_DATAWIDTH_8B;
  init.StopBits = LL_USART_STOPBITS_1;
  init.Parity = LL_USART_PARITY_NONE;
  init.TransferDirection = LL_USART_DIRECTION_TX_RX;
  init.HardwareFlowControl = LL_USART_HWCONTROL_NONE;
  init.OverSampling = LL_USART_OVERSAMPLING_16;
  return init;
}

// Adding half the baud rate before dividing rounds to the nearest divisor. At 4 MHz the exact
// quotient is 34.72, so 35 is expected where plain truncation would give 34; at 80 MHz it is
// 694.44, giving 694.
TEST(UsartBaudRate, DivisorFollowsTheLiveClockTree) {
  constexpr uint32_t kUsart2Sysclk = LL_RCC_USART2_CLKSOURCE_SYSCLK & 0xFFFFU;
  struct Case {
    const char* name;
    ClockTree tree;
    uint32_t kernel_hz;
    uint32_t brr;
  };
  // The CR value 0x63 means MSI on, ready and at range 6. Several PLL rows leave PLLON and PLLRDY
  // clear yet expect the PLL frequency, because the switch status in CFGR decides the source. The
  // two MSI range rows give CR and CSR different ranges, so reading the wrong register yields a
  // different frequency.
  const Case cases[] = {
      {"80 MHz PLL from MSI, PCLK1",
       {0x63 | RCC_CR_PLLON | RCC_CR_PLLRDY, kSwsPll, kPll80FromMsi, kMsiRange6, 0},
       80000000,
       694},
      {"MSI 4 MHz reset clock", {0x63, kSwsMsi, 0x1000, kMsiRange6, 0}, 4000000, 35},
      {"80 MHz with APB1 divided by 2",
       {0x63, kSwsPll | LL_RCC_APB1_DIV_2, kPll80FromMsi, kMsiRange6, 0},
       40000000,
       347},
      {"80 MHz with AHB divided by 2",
       {0x63, kSwsPll | LL_RCC_SYSCLK_DIV_2, kPll80FromMsi, kMsiRange6, 0},
       40000000,
       347},
      {"SYSCLK source ignores the APB1 divider",
       {0x63, kSwsPll | LL_RCC_APB1_DIV_2, kPll80FromMsi, kMsiRange6, kUsart2Sysclk},
       80000000,
       694},
      {"MSIRGSEL selects MSIRANGE of RCC_CR (range 7, 8 MHz)",
       {RCC_CR_MSION | RCC_CR_MSIRDY | RCC_CR_MSIRGSEL | (7U << RCC_CR_MSIRANGE_Pos), kSwsMsi, 0x1000,
        kMsiRange6, 0},
       8000000,
       69},
      {"MSISRANGE of RCC_CSR while MSIRGSEL is clear (range 4, 1 MHz)",
       {0x63, kSwsMsi, 0x1000, 4U << RCC_CSR_MSISRANGE_Pos, 0},
       1000000,
       9},
      {"HSI16 as system clock",
       {0x63 | RCC_CR_HSION | RCC_CR_HSIRDY, kSwsHsi, 0x1000, kMsiRange6, 0},
       16000000,
       139},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load(c.tree);
    EXPECT_EQ(LL_RCC_GetUSARTClockFreq(LL_RCC_USART2_CLKSOURCE), c.kernel_hz);
    LL_USART_InitTypeDef init = console_settings();
    // The port must be disabled for this to succeed; the reset inside load has cleared UE.
    EXPECT_EQ(LL_USART_Init(USART2, &init), SUCCESS);
    EXPECT_EQ(USART2->BRR, c.brr) << "BRR must be (f + 57600) / 115200 for f = " << c.kernel_hz;
  }
}

TEST(UsartBaudRate, KernelClockFromAnOscillatorThatIsNotReadyIsZeroAndLeavesBrrAlone) {
  // USART2 is switched to HSI16 while CR holds neither HSION nor HSIRDY, so the selected
  // oscillator is not running.
  const ClockTree tree{0x63, kSwsMsi, 0x1000, kMsiRange6, LL_RCC_USART2_CLKSOURCE_HSI & 0xFFFFU};
  load(tree);
  EXPECT_EQ(LL_RCC_GetUSARTClockFreq(LL_RCC_USART2_CLKSOURCE), LL_RCC_PERIPH_FREQUENCY_NO);
  // An arbitrary marker: a divisor written despite the missing clock would replace it.
  USART2->BRR = 0x1234;
  LL_USART_InitTypeDef init = console_settings();
  EXPECT_EQ(LL_USART_Init(USART2, &init), ERROR);
  EXPECT_EQ(USART2->BRR, 0x1234U);
}

TEST(UsartInit, WritesFrameFormatAndDirectionWhileDisabled) {
  // The MSI tree supplies a usable kernel clock; without one LL_USART_Init returns ERROR, as the
  // test above shows.
  load({0x63, kSwsMsi, 0x1000, kMsiRange6, 0});
  USART2->CR2 = USART_CR2_STOP;  // 1.5 stop bits left from before
  USART2->CR3 = USART_CR3_RTSE | USART_CR3_CTSE;
  LL_USART_InitTypeDef init = console_settings();
  ASSERT_EQ(LL_USART_Init(USART2, &init), SUCCESS);
  EXPECT_EQ(USART2->CR1, USART_CR1_TE | USART_CR1_RE)
      << "8 data bits, no parity, x16 oversampling, UE left clear";
  EXPECT_EQ(USART2->CR2, 0U) << "one stop bit";
  EXPECT_EQ(USART2->CR3, 0U) << "no flow control";
}

TEST(UsartInit, RefusesAnEnabledPortAndWritesNothing) {
  // The clock tree is valid, which leaves the set UE bit as the reason for the refusal.
  load({0x63, kSwsMsi, 0x1000, kMsiRange6, 0});
  // M0, the stop bits, RTSE and the divisor all differ from what console_settings would produce,
  // so a partial write would be noticed.
  USART2->CR1 = USART_CR1_UE | USART_CR1_M0;
  USART2->CR2 = USART_CR2_STOP;
  USART2->CR3 = USART_CR3_RTSE;
  USART2->BRR = 0x0ABC;
  LL_USART_InitTypeDef init = console_settings();
  EXPECT_EQ(LL_USART_Init(USART2, &init), ERROR);
  EXPECT_EQ(USART2->CR1, USART_CR1_UE | USART_CR1_M0);
  EXPECT_EQ(USART2->CR2, USART_CR2_STOP);
  EXPECT_EQ(USART2->CR3, USART_CR3_RTSE);
  EXPECT_EQ(USART2->BRR, 0x0ABCU);
}

TEST(ClockQueries, BusFrequenciesFollowThePrescalers) {
  struct Case {
    const char* name;
    uint32_t cfgr;
    LL_RCC_ClocksTypeDef expected;
  };
  // Expected values are in the order SYSCLK, HCLK, PCLK1, PCLK2. The APB dividers act on HCLK, not
  // SYSCLK: with AHB / 4, 80 MHz becomes 20 MHz and both APB buses follow it down.
  const Case cases[] = {
      {"80 MHz tree, all dividers 1", kSwsPll, {80000000, 80000000, 80000000, 80000000}},
      {"AHB / 4", kSwsPll | LL_RCC_SYSCLK_DIV_4, {80000000, 20000000, 20000000, 20000000}},
      {"AHB / 512", kSwsPll | LL_RCC_SYSCLK_DIV_512, {80000000, 156250, 156250, 156250}},
      {"APB1 / 16, APB2 / 2",
       kSwsPll | LL_RCC_APB1_DIV_16 | LL_RCC_APB2_DIV_2,
       {80000000, 80000000, 5000000, 40000000}},
      {"MSI reset clock", kSwsMsi, {4000000, 4000000, 4000000, 4000000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load({0x63, c.cfgr, kPll80FromMsi, kMsiRange6, 0});
    LL_RCC_ClocksTypeDef clocks{};
    LL_RCC_GetSystemClocksFreq(&clocks);
    EXPECT_EQ(clocks.SYSCLK_Frequency, c.expected.SYSCLK_Frequency);
    EXPECT_EQ(clocks.HCLK_Frequency, c.expected.HCLK_Frequency);
    EXPECT_EQ(clocks.PCLK1_Frequency, c.expected.PCLK1_Frequency);
    EXPECT_EQ(clocks.PCLK2_Frequency, c.expected.PCLK2_Frequency);
  }
}

TEST(ClockQueries, SystemClockFollowsTheSwitchStatusNotTheRequest) {
  // SW asks for the PLL, SWS still shows MSI: the core still runs on MSI.
  load({0x63, LL_RCC_SYS_CLKSOURCE_PLL, kPll80FromMsi, kMsiRange6, 0});
  EXPECT_EQ(LL_RCC_GetSystemClockFreq(), 4000000U);
}

TEST(ClockQueries, PllOutputFromItsDividers) {
  struct Case {
    const char* name;
    uint32_t pllcfgr;
    uint32_t hz;
  };
  // The output is source / M * N / R, for example 16 MHz / 2 * 20 / 2 = 80 MHz. A row that names
  // no M or R divider leaves the field at zero, which means M / 1 and R / 2. With no source
  // selected, the expected result is 0.
  const Case cases[] = {
      {"MSI / 1 * 40 / 2", kPll80FromMsi, 80000000},
      {"HSI16 / 2 * 20 / 2", LL_RCC_PLLSOURCE_HSI | LL_RCC_PLLM_DIV_2 | (20U << RCC_PLLCFGR_PLLN_Pos),
       80000000},
      {"HSE 8 MHz / 1 * 24 / 4", LL_RCC_PLLSOURCE_HSE | (24U << RCC_PLLCFGR_PLLN_Pos) | LL_RCC_PLLR_DIV_4,
       48000000},
      {"MSI / 1 * 40 / 8", (40U << RCC_PLLCFGR_PLLN_Pos) | LL_RCC_PLLSOURCE_MSI | LL_RCC_PLLR_DIV_8,
       20000000},
      {"no PLL source", 40U << RCC_PLLCFGR_PLLN_Pos, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load({0x63, kSwsPll, c.pllcfgr, kMsiRange6, 0});
    EXPECT_EQ(LL_RCC_GetSystemClockFreq(), c.hz);
  }
}

TEST(ClockQueries, MsiRangeTableAndReservedRanges) {
  const uint32_t expected[12] = {100000,  200000,  400000,   800000,   1000000,  2000000,
                                 4000000, 8000000, 16000000, 24000000, 32000000, 48000000};
  // The range field has four bits, so 16 codes are tried; codes 12 to 15 have no table entry and
  // must give 0.
  for (uint32_t range = 0; range < 16; ++range) {
    SCOPED_TRACE(range);
    // MSIRGSEL is set, so the range comes from CR. CSR stays at range 6, and reading it by mistake
    // would give 4 MHz for every code.
    load({RCC_CR_MSION | RCC_CR_MSIRDY | RCC_CR_MSIRGSEL | (range << RCC_CR_MSIRANGE_Pos), kSwsMsi, 0x1000,
          kMsiRange6, 0});
    EXPECT_EQ(LL_RCC_GetMSIFrequency(), range < 12 ? expected[range] : 0U);
  }
}

}  // namespace
