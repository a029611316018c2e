// PWR block reset.
#include "stm32l4xx_ll_pwr.h"

#include "stm32l4xx_ll_bus.h"

// Pulses the PWR reset line of RCC APB1RSTR1: every PWR register returns to its reset value.
ErrorStatus LL_PWR_DeInit(void) {
  LL_APB1_GRP1_ForceReset(RCC_APB1RSTR1_PWRRST);
  LL_APB1_GRP1_ReleaseReset(RCC_APB1RSTR1_PWRRST);
  return SUCCESS;
}
