// FLASH wait states and the SYSCFG selection of the GPIO port behind each EXTI line.
#ifndef CORVANE_STM32L4XX_LL_SYSTEM_H
#define CORVANE_STM32L4XX_LL_SYSTEM_H

#include "stm32l4xx.h"

#define LL_FLASH_LATENCY_0 0U
#define LL_FLASH_LATENCY_1 1U
#define LL_FLASH_LATENCY_2 2U
#define LL_FLASH_LATENCY_3 3U
#define LL_FLASH_LATENCY_4 4U

// Only the LATENCY field changes; prefetch and cache enables keep their values.
static inline void LL_FLASH_SetLatency(uint32_t Latency) {
  MODIFY_REG(FLASH->ACR, FLASH_ACR_LATENCY, Latency);
}
static inline uint32_t LL_FLASH_GetLatency(void) { return READ_BIT(FLASH->ACR, FLASH_ACR_LATENCY); }

#define LL_SYSCFG_EXTI_PORTA 0U
#define LL_SYSCFG_EXTI_PORTB 1U
#define LL_SYSCFG_EXTI_PORTC 2U
#define LL_SYSCFG_EXTI_PORTD 3U
#define LL_SYSCFG_EXTI_PORTE 4U
#define LL_SYSCFG_EXTI_PORTF 5U
#define LL_SYSCFG_EXTI_PORTG 6U
#define LL_SYSCFG_EXTI_PORTH 7U

// An EXTI line code holds the EXTICR register index (bits 1:0) and the bit position of the line's
// 4-bit port field in that register (bits 20:16).
#define LL_SYSCFG_EXTI_LINE(n) ((((n) / 4U)) | ((((n) % 4U) * SYSCFG_EXTICR_FIELD_WIDTH) << 16U))
#define LL_SYSCFG_EXTI_LINE0 LL_SYSCFG_EXTI_LINE(0U)
#define LL_SYSCFG_EXTI_LINE1 LL_SYSCFG_EXTI_LINE(1U)
#define LL_SYSCFG_EXTI_LINE2 LL_SYSCFG_EXTI_LINE(2U)
#define LL_SYSCFG_EXTI_LINE3 LL_SYSCFG_EXTI_LINE(3U)
#define LL_SYSCFG_EXTI_LINE4 LL_SYSCFG_EXTI_LINE(4U)
#define LL_SYSCFG_EXTI_LINE5 LL_SYSCFG_EXTI_LINE(5U)
#define LL_SYSCFG_EXTI_LINE6 LL_SYSCFG_EXTI_LINE(6U)
#define LL_SYSCFG_EXTI_LINE7 LL_SYSCFG_EXTI_LINE(7U)
#define LL_SYSCFG_EXTI_LINE8 LL_SYSCFG_EXTI_LINE(8U)
#define LL_SYSCFG_EXTI_LINE9 LL_SYSCFG_EXTI_LINE(9U)
#define LL_SYSCFG_EXTI_LINE10 LL_SYSCFG_EXTI_LINE(10U)
#define LL_SYSCFG_EXTI_LINE11 LL_SYSCFG_EXTI_LINE(11U)
#define LL_SYSCFG_EXTI_LINE12 LL_SYSCFG_EXTI_LINE(12U)
#define LL_SYSCFG_EXTI_LINE13 LL_SYSCFG_EXTI_LINE(13U)
#define LL_SYSCFG_EXTI_LINE14 LL_SYSCFG_EXTI_LINE(14U)
#define LL_SYSCFG_EXTI_LINE15 LL_SYSCFG_EXTI_LINE(15U)

static inline void LL_SYSCFG_SetEXTISource(uint32_t Port, uint32_t Line) {
  const uint32_t shift = (Line >> 16U) & 0x1FU;
  MODIFY_REG(SYSCFG->EXTICR[Line & 0x3U], SYSCFG_EXTICR_FIELD << shift, Port << shift);
}

static inline uint32_t LL_SYSCFG_GetEXTISource(uint32_t Line) {
  const uint32_t shift = (Line >> 16U) & 0x1FU;
  return (SYSCFG->EXTICR[Line & 0x3U] >> shift) & SYSCFG_EXTICR_FIELD;
}

#endif  // CORVANE_STM32L4XX_LL_SYSTEM_H
