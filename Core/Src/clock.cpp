// Clock tree: MSI (4 MHz, reset range 6) -> PLL (M 1, N 40, R 2) -> SYSCLK 80 MHz; AHB, APB1 and APB2
// divide by 1. Afterwards SystemCoreClock is 80000000, SysTick wraps every 1 ms without raising its
// exception, and USART2 runs from PCLK1. Needs the PWR interface clock on (for the voltage range).
#include "clock.h"

#include "stm32l4xx_ll_pwr.h"
#include "stm32l4xx_ll_rcc.h"
#include "stm32l4xx_ll_system.h"
#include "stm32l4xx_ll_utils.h"

#define SYSCLK_80M_HZ 80000000U
#define PLLN_80M 40U

void SystemClock_Config_80M(void) {
  LL_RCC_MSI_Enable();
  while (LL_RCC_MSI_IsReady() != 1U) {
  }

  // 80 MHz needs 4 flash wait states and regulator range 1, both before the PLL takes over.
  LL_FLASH_SetLatency(LL_FLASH_LATENCY_4);
  LL_PWR_SetRegulVoltageScaling(LL_PWR_REGU_VOLTAGE_SCALE1);

  LL_RCC_PLL_ConfigDomain_SYS(LL_RCC_PLLSOURCE_MSI, LL_RCC_PLLM_DIV_1, PLLN_80M, LL_RCC_PLLR_DIV_2);
  LL_RCC_PLL_Enable();
  LL_RCC_PLL_EnableDomain_SYS();
  while (LL_RCC_PLL_IsReady() != 1U) {
  }

  LL_RCC_SetAHBPrescaler(LL_RCC_SYSCLK_DIV_1);
  LL_RCC_SetSysClkSource(LL_RCC_SYS_CLKSOURCE_PLL);
  while (LL_RCC_GetSysClkSource() != LL_RCC_SYS_CLKSOURCE_STATUS_PLL) {
  }
  LL_RCC_SetAPB1Prescaler(LL_RCC_APB1_DIV_1);
  LL_RCC_SetAPB2Prescaler(LL_RCC_APB2_DIV_1);

  // Only once the switch is confirmed does the core run at 80 MHz.
  LL_SetSystemCoreClock(SYSCLK_80M_HZ);
  LL_Init1msTick(SYSCLK_80M_HZ);

  LL_RCC_SetUSARTClockSource(LL_RCC_USART2_CLKSOURCE_PCLK1);
}
