// SysTick time base and the busy-wait delay on it.
#include "stm32l4xx_ll_utils.h"

// LOAD, then VAL, then CTRL: the counter starts from a cleared value on the processor clock, with its
// exception disabled. A period of HCLKFrequency / Ticks cycles wraps Ticks times a second.
void LL_InitTick(uint32_t HCLKFrequency, uint32_t Ticks) {
  SysTick->LOAD = (HCLKFrequency / Ticks) - 1U;
  SysTick->VAL = 0U;
  SysTick->CTRL = SysTick_CTRL_CLKSOURCE_Msk | SysTick_CTRL_ENABLE_Msk;
}

void LL_Init1msTick(uint32_t HCLKFrequency) { LL_InitTick(HCLKFrequency, 1000U); }

// Counts time-base wraps through COUNTFLAG, which every read of CTRL clears. The first read drops a wrap
// that happened before the call; the extra count makes the wait cover at least Delay whole periods, since
// the first wrap after entry comes anywhere within the first period. LL_MAX_DELAY gets no extra count,
// so it cannot wrap to zero.
void LL_mDelay(uint32_t Delay) {
  volatile uint32_t stale = SysTick->CTRL;
  (void)stale;
  uint32_t remaining = Delay;
  if (remaining < LL_MAX_DELAY) {
    ++remaining;
  }
  while (remaining != 0U) {
    if ((SysTick->CTRL & SysTick_CTRL_COUNTFLAG_Msk) != 0U) {
      --remaining;
    }
  }
}

void LL_SetSystemCoreClock(uint32_t HCLKFrequency) { SystemCoreClock = HCLKFrequency; }
