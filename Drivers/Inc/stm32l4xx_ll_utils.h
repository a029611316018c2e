// SysTick time base and busy-wait delay, and the record of the core clock frequency.
// LL_InitTick runs the counter on the processor clock without its interrupt; LL_mDelay counts its wraps.
#ifndef CORVANE_STM32L4XX_LL_UTILS_H
#define CORVANE_STM32L4XX_LL_UTILS_H

#include "stm32l4xx.h"

// A delay of this length has no end marker added: it waits 0xFFFFFFFF wraps.
#define LL_MAX_DELAY 0xFFFFFFFFU

extern "C" {
void LL_InitTick(uint32_t HCLKFrequency, uint32_t Ticks);
void LL_Init1msTick(uint32_t HCLKFrequency);
void LL_mDelay(uint32_t Delay);
void LL_SetSystemCoreClock(uint32_t HCLKFrequency);
}

#endif  // CORVANE_STM32L4XX_LL_UTILS_H
