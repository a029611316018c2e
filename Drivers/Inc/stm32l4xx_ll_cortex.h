// Cortex-M4 SysTick control used with the time base.
#ifndef CORVANE_STM32L4XX_LL_CORTEX_H
#define CORVANE_STM32L4XX_LL_CORTEX_H

#include "stm32l4xx.h"

// Reading CTRL clears COUNTFLAG, so this reports each wrap once.
static inline uint32_t LL_SYSTICK_IsActiveCounterFlag(void) {
  return (READ_BIT(SysTick->CTRL, SysTick_CTRL_COUNTFLAG_Msk) == SysTick_CTRL_COUNTFLAG_Msk) ? 1U : 0U;
}
static inline void LL_SYSTICK_EnableIT(void) { SET_BIT(SysTick->CTRL, SysTick_CTRL_TICKINT_Msk); }
static inline void LL_SYSTICK_DisableIT(void) { CLEAR_BIT(SysTick->CTRL, SysTick_CTRL_TICKINT_Msk); }

#endif  // CORVANE_STM32L4XX_LL_CORTEX_H
