// Test double of the SysTick millisecond wait: each call is recorded with its argument and returns at once.
#ifndef CORVANE_DOUBLE_STM32L4XX_LL_UTILS_H
#define CORVANE_DOUBLE_STM32L4XX_LL_UTILS_H

#include "stm32l4xx.h"

#define LL_MAX_DELAY 0xFFFFFFFFU

void LL_mDelay(uint32_t Delay);

#endif  // CORVANE_DOUBLE_STM32L4XX_LL_UTILS_H
