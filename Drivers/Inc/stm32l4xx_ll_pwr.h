// PWR: regulator voltage range.
#ifndef CORVANE_STM32L4XX_LL_PWR_H
#define CORVANE_STM32L4XX_LL_PWR_H

#include "stm32l4xx.h"

#define LL_PWR_REGU_VOLTAGE_SCALE1 (0x1U << PWR_CR1_VOS_Pos)  // range 1, up to 80 MHz
#define LL_PWR_REGU_VOLTAGE_SCALE2 (0x2U << PWR_CR1_VOS_Pos)  // range 2, up to 26 MHz

// Takes effect only while the PWR interface clock runs.
static inline void LL_PWR_SetRegulVoltageScaling(uint32_t VoltageScaling) {
  MODIFY_REG(PWR->CR1, PWR_CR1_VOS, VoltageScaling);
}
static inline uint32_t LL_PWR_GetRegulVoltageScaling(void) { return READ_BIT(PWR->CR1, PWR_CR1_VOS); }
static inline uint32_t LL_PWR_IsActiveFlag_VOS(void) {
  return (READ_BIT(PWR->SR2, PWR_SR2_VOSF) == PWR_SR2_VOSF) ? 1U : 0U;
}

// Puts every PWR register back to its reset value through the RCC reset line of the block.
extern "C" ErrorStatus LL_PWR_DeInit(void);

#endif  // CORVANE_STM32L4XX_LL_PWR_H
