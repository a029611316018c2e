// EXTI: line masks, trigger selection and pending flags, and LL_EXTI_Init.
#ifndef CORVANE_STM32L4XX_LL_EXTI_H
#define CORVANE_STM32L4XX_LL_EXTI_H

#include "stm32l4xx.h"

#define LL_EXTI_LINE_NONE 0x00000000U
#define LL_EXTI_LINE_0 (1U << 0)
#define LL_EXTI_LINE_1 (1U << 1)
#define LL_EXTI_LINE_2 (1U << 2)
#define LL_EXTI_LINE_3 (1U << 3)
#define LL_EXTI_LINE_4 (1U << 4)
#define LL_EXTI_LINE_5 (1U << 5)
#define LL_EXTI_LINE_6 (1U << 6)
#define LL_EXTI_LINE_7 (1U << 7)
#define LL_EXTI_LINE_8 (1U << 8)
#define LL_EXTI_LINE_9 (1U << 9)
#define LL_EXTI_LINE_10 (1U << 10)
#define LL_EXTI_LINE_11 (1U << 11)
#define LL_EXTI_LINE_12 (1U << 12)
#define LL_EXTI_LINE_13 (1U << 13)
#define LL_EXTI_LINE_14 (1U << 14)
#define LL_EXTI_LINE_15 (1U << 15)

#define LL_EXTI_MODE_IT 0x00U
#define LL_EXTI_MODE_EVENT 0x01U
#define LL_EXTI_MODE_IT_EVENT 0x02U

#define LL_EXTI_TRIGGER_NONE 0x00U
#define LL_EXTI_TRIGGER_RISING 0x01U
#define LL_EXTI_TRIGGER_FALLING 0x02U
#define LL_EXTI_TRIGGER_RISING_FALLING 0x03U

typedef struct {
  uint32_t Line_0_31;           // LL_EXTI_LINE_x mask of lines 0 to 31
  uint32_t Line_32_63;          // mask of lines 32 to 63 (bit n - 32 for line n)
  FunctionalState LineCommand;  // ENABLE arms the lines, DISABLE masks them
  uint8_t Mode;                 // LL_EXTI_MODE_x
  uint8_t Trigger;              // LL_EXTI_TRIGGER_x
} LL_EXTI_InitTypeDef;

static inline void LL_EXTI_EnableIT_0_31(uint32_t ExtiLine) { SET_BIT(EXTI->IMR1, ExtiLine); }
static inline void LL_EXTI_DisableIT_0_31(uint32_t ExtiLine) { CLEAR_BIT(EXTI->IMR1, ExtiLine); }
static inline void LL_EXTI_EnableEvent_0_31(uint32_t ExtiLine) { SET_BIT(EXTI->EMR1, ExtiLine); }
static inline void LL_EXTI_DisableEvent_0_31(uint32_t ExtiLine) { CLEAR_BIT(EXTI->EMR1, ExtiLine); }
static inline void LL_EXTI_EnableRisingTrig_0_31(uint32_t ExtiLine) { SET_BIT(EXTI->RTSR1, ExtiLine); }
static inline void LL_EXTI_DisableRisingTrig_0_31(uint32_t ExtiLine) { CLEAR_BIT(EXTI->RTSR1, ExtiLine); }
static inline void LL_EXTI_EnableFallingTrig_0_31(uint32_t ExtiLine) { SET_BIT(EXTI->FTSR1, ExtiLine); }
static inline void LL_EXTI_DisableFallingTrig_0_31(uint32_t ExtiLine) { CLEAR_BIT(EXTI->FTSR1, ExtiLine); }

static inline void LL_EXTI_EnableIT_32_63(uint32_t ExtiLine) { SET_BIT(EXTI->IMR2, ExtiLine); }
static inline void LL_EXTI_DisableIT_32_63(uint32_t ExtiLine) { CLEAR_BIT(EXTI->IMR2, ExtiLine); }
static inline void LL_EXTI_EnableEvent_32_63(uint32_t ExtiLine) { SET_BIT(EXTI->EMR2, ExtiLine); }
static inline void LL_EXTI_DisableEvent_32_63(uint32_t ExtiLine) { CLEAR_BIT(EXTI->EMR2, ExtiLine); }
static inline void LL_EXTI_EnableRisingTrig_32_63(uint32_t ExtiLine) { SET_BIT(EXTI->RTSR2, ExtiLine); }
static inline void LL_EXTI_DisableRisingTrig_32_63(uint32_t ExtiLine) { CLEAR_BIT(EXTI->RTSR2, ExtiLine); }
static inline void LL_EXTI_EnableFallingTrig_32_63(uint32_t ExtiLine) { SET_BIT(EXTI->FTSR2, ExtiLine); }
static inline void LL_EXTI_DisableFallingTrig_32_63(uint32_t ExtiLine) { CLEAR_BIT(EXTI->FTSR2, ExtiLine); }

// 1 when every line of the mask is pending.
static inline uint32_t LL_EXTI_IsActiveFlag_0_31(uint32_t ExtiLine) {
  return (READ_BIT(EXTI->PR1, ExtiLine) == ExtiLine) ? 1U : 0U;
}
// PR1 is write-1-to-clear: a written 0 leaves the other lines pending.
static inline void LL_EXTI_ClearFlag_0_31(uint32_t ExtiLine) { WRITE_REG(EXTI->PR1, ExtiLine); }

extern "C" ErrorStatus LL_EXTI_Init(LL_EXTI_InitTypeDef* EXTI_InitStruct);

#endif  // CORVANE_STM32L4XX_LL_EXTI_H
