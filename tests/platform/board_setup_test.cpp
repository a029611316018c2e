// The board set-up routines run on host registers: the state they leave is the state later stages rely on.
// Ready and switch-status flags that hardware would raise are preset, so the waits pass at once.
#include <gtest/gtest.h>

#include <cstdint>

#include "clock.h"
#include "gpio.h"
#include "host_registers.h"
#include "spi.h"
#include "stm32l4xx_ll_pwr.h"
#include "stm32l4xx_ll_rcc.h"

namespace {

// Runs SystemInit, SystemClock_Config_80M, GPIO_init and SPI1_Init on register blocks held in
// ordinary memory and checks what they leave there. The fixture reloads the reset values before
// each test; the test then spoils selected registers, so that a missing write or clear shows up.
// SystemCoreClock is a global outside those blocks, so the fixture sets it separately.
class BoardSetup : public testing::Test {
 protected:
  void SetUp() override {
    reset_host_registers();
    SystemCoreClock = 4000000;
  }
};

TEST_F(BoardSetup, SystemInitPutsTheClockRegistersAtResetValues) {
  // MSION is left out, so finding it afterwards shows that it was set. HSION is present and is
  // expected to survive.
  RCC->CR = RCC_CR_MSIRDY | RCC_CR_HSEON | RCC_CR_HSEBYP | RCC_CR_CSSON | RCC_CR_PLLON | RCC_CR_PLLSAI1ON |
            RCC_CR_PLLSAI2ON | RCC_CR_HSION;
  RCC->CFGR = 0x0000370F;
  RCC->PLLCFGR = 0x01002801;
  RCC->CIER = 0x7FF;
  // Zero differs from the expected flash address, so a skipped vector table write would show.
  SCB->VTOR = 0;
  SystemInit();
  EXPECT_EQ(RCC->CR, RCC_CR_MSION | RCC_CR_MSIRDY | RCC_CR_HSION) << "MSI on; HSE, bypass, CSS and PLLs off";
  EXPECT_EQ(RCC->CFGR, 0U);
  EXPECT_EQ(RCC->PLLCFGR, 0x00001000U);
  EXPECT_EQ(RCC->CIER, 0U);
  EXPECT_EQ(SCB->VTOR, 0x08000000U);
  EXPECT_EQ(SystemCoreClock, 4000000U) << "SystemInit leaves the core clock record alone";
}

TEST_F(BoardSetup, ClockRoutineLeavesAnEightyMegahertzTree) {
  RCC->CR = RCC->CR | RCC_CR_PLLRDY;
  RCC->CFGR = LL_RCC_SYS_CLKSOURCE_STATUS_PLL;  // the switch status the hardware would show
  // Only the low 16 bits of the constant belong in the register. Starting from LSE makes the later
  // return to PCLK1 a visible change.
  RCC->CCIPR = LL_RCC_USART2_CLKSOURCE_LSE & 0xFFFFU;
  PWR->CR1 = LL_PWR_REGU_VOLTAGE_SCALE2;

  SystemClock_Config_80M();

  EXPECT_EQ(FLASH->ACR, 0x00000604U) << "4 wait states, caches kept on";
  EXPECT_EQ(PWR->CR1 & PWR_CR1_VOS, 0x200U) << "voltage range 1";
  EXPECT_EQ(RCC->PLLCFGR, 0x01002801U) << "PLLREN, R /2, N 40, M /1, source MSI";
  EXPECT_NE(RCC->CR & RCC_CR_PLLON, 0U);
  EXPECT_EQ(RCC->CFGR & (RCC_CFGR_SW | RCC_CFGR_HPRE | RCC_CFGR_PPRE1 | RCC_CFGR_PPRE2),
            LL_RCC_SYS_CLKSOURCE_PLL);
  EXPECT_EQ(RCC->CCIPR & RCC_CCIPR_USART2SEL, 0U) << "USART2 on PCLK1";
  EXPECT_EQ(SystemCoreClock, 80000000U);
  // The counter includes zero in its period, so the reload value is 80000000 / 1000 - 1 = 79999.
  EXPECT_EQ(SysTick->LOAD, 79999U) << "1 ms period at 80 MHz";
  EXPECT_EQ(SysTick->VAL, 0U);
  EXPECT_EQ(SysTick->CTRL, SysTick_CTRL_CLKSOURCE_Msk | SysTick_CTRL_ENABLE_Msk) << "no SysTick interrupt";

  LL_RCC_ClocksTypeDef clocks{};
  LL_RCC_GetSystemClocksFreq(&clocks);
  EXPECT_EQ(clocks.SYSCLK_Frequency, 80000000U);
  EXPECT_EQ(clocks.HCLK_Frequency, 80000000U);
  EXPECT_EQ(clocks.PCLK1_Frequency, 80000000U);
  EXPECT_EQ(clocks.PCLK2_Frequency, 80000000U);
  EXPECT_EQ(LL_RCC_GetUSARTClockFreq(LL_RCC_USART2_CLKSOURCE), 80000000U);
}

TEST_F(BoardSetup, GpioInitLeavesOutputsLowAndArmsExtiLineZero) {
  RCC->APB2ENR = RCC_APB2ENR_SYSCFGEN;
  NVIC_SetPriorityGrouping(3);
  // Entry 6 belongs to EXTI0; a non-zero start makes the expected zero a real write.
  NVIC->IP[6] = 0xF0;
  EXTI->EMR1 = 0x1;
  EXTI->RTSR1 = 0x1;

  GPIO_init();

  EXPECT_EQ(RCC->AHB2ENR, RCC_AHB2ENR_GPIOAEN | RCC_AHB2ENR_GPIOBEN | RCC_AHB2ENR_GPIOCEN);
  // BRR is plain memory here and keeps the last value written, so equality means one write carried
  // both pins.
  EXPECT_EQ(GPIOA->BRR, nRF_CSN_Pin | nRF_CE_Pin);
  EXPECT_EQ(GPIOB->BRR, User_LED_Pin);
  EXPECT_EQ(GPIOC->BRR, Clock_Monitor_Pin);
  // PA4 and PA8 outputs, PA13-15 still in their debug alternate mode, the rest analog.
  EXPECT_EQ(GPIOA->MODER, 0xABFDFDFFU);
  EXPECT_EQ(GPIOA->OTYPER & (nRF_CSN_Pin | nRF_CE_Pin), 0U);
  // PB0 input with pull-up, PB13 output.
  EXPECT_EQ(GPIOB->MODER & 0x3U, 0U);
  EXPECT_EQ(GPIOB->PUPDR & 0x3U, 0x1U);
  // MODER has two bits per pin, so pin 13 starts at bit 26.
  EXPECT_EQ((GPIOB->MODER >> 26) & 0x3U, 0x1U);
  // PC10 output, PC13 input without pull.
  EXPECT_EQ((GPIOC->MODER >> 20) & 0x3U, 0x1U);
  EXPECT_EQ((GPIOC->MODER >> 26) & 0x3U, 0x0U);
  EXPECT_EQ((GPIOC->PUPDR >> 26) & 0x3U, 0x0U);

  EXPECT_EQ(SYSCFG->EXTICR[0] & 0xFU, 1U) << "EXTI line 0 on port B";
  EXPECT_EQ(EXTI->IMR1 & 1U, 1U);
  EXPECT_EQ(EXTI->EMR1 & 1U, 0U);
  EXPECT_EQ(EXTI->RTSR1 & 1U, 0U);
  EXPECT_EQ(EXTI->FTSR1 & 1U, 1U);
  EXPECT_EQ(NVIC->IP[6], 0U) << "EXTI0 at the highest priority";
  EXPECT_EQ(NVIC->ISER[0], 1U << 6);
}

TEST_F(BoardSetup, SpiInitLeavesSpi1ConfiguredAndDisabled) {
  SPI1_Init();
  EXPECT_NE(RCC->APB2ENR & RCC_APB2ENR_SPI1EN, 0U);
  // 0x031C is SSM 0x200, SSI 0x100, prescaler code 3 at bit 3 (0x18) and MSTR 0x4; SPE, bit 6, is
  // clear.
  EXPECT_EQ(SPI1->CR1, 0x031CU);
  EXPECT_EQ(SPI1->CR2, 0x0700U) << "DS 8 bits; FRF, NSSP, SSOE, FRXTH clear";
  EXPECT_EQ(SPI1->CRCPR, 7U);
  EXPECT_EQ((GPIOA->MODER >> 10) & 0x3FU, 0x2AU) << "PA5-PA7 alternate";
  EXPECT_EQ((GPIOA->OSPEEDR >> 10) & 0x3FU, 0x3FU) << "very high speed";
  // Each pin has four bits, so PA5 starts at bit 20 and PA7 ends at bit 31; no mask is needed.
  EXPECT_EQ(GPIOA->AFR[0] >> 20, 0x555U) << "AF5";
}

}  // namespace
