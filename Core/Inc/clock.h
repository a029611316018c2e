// Clock tree of the board: MSI 4 MHz -> PLL -> 80 MHz SYSCLK, HCLK, PCLK1 and PCLK2, the 1 ms SysTick
// time base (counter only, no interrupt) and PCLK1 as the USART2 kernel clock.
#ifndef CORVANE_CLOCK_H
#define CORVANE_CLOCK_H

void SystemClock_Config_80M(void);

#endif  // CORVANE_CLOCK_H
