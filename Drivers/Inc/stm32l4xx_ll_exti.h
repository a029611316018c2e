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

namespace corvane_ll_exti {

// One bank of lines: 0 to 31 (IMR1, EMR1, RTSR1, FTSR1) or 32 to 63 (the ...2 registers).
struct LineBank {
  volatile uint32_t& imr;
  volatile uint32_t& emr;
  volatile uint32_t& rtsr;
  volatile uint32_t& ftsr;
};

// Mask bits: the unwanted kind is disabled before the wanted one is enabled.
static inline __attribute__((always_inline)) bool set_mode(const LineBank& bank, uint32_t lines,
                                                           uint8_t mode) {
  switch (mode) {
    case LL_EXTI_MODE_IT:
      CLEAR_BIT(bank.emr, lines);
      SET_BIT(bank.imr, lines);
      return true;
    case LL_EXTI_MODE_EVENT:
      CLEAR_BIT(bank.imr, lines);
      SET_BIT(bank.emr, lines);
      return true;
    case LL_EXTI_MODE_IT_EVENT:
      SET_BIT(bank.imr, lines);
      SET_BIT(bank.emr, lines);
      return true;
    default:
      return false;
  }
}

// Edge bits: the unwanted edge is cleared before the wanted one is set. TRIGGER_NONE leaves both alone.
static inline __attribute__((always_inline)) bool set_trigger(const LineBank& bank, uint32_t lines,
                                                              uint8_t trigger) {
  switch (trigger) {
    case LL_EXTI_TRIGGER_NONE:
      return true;
    case LL_EXTI_TRIGGER_RISING:
      CLEAR_BIT(bank.ftsr, lines);
      SET_BIT(bank.rtsr, lines);
      return true;
    case LL_EXTI_TRIGGER_FALLING:
      CLEAR_BIT(bank.rtsr, lines);
      SET_BIT(bank.ftsr, lines);
      return true;
    case LL_EXTI_TRIGGER_RISING_FALLING:
      SET_BIT(bank.rtsr, lines);
      SET_BIT(bank.ftsr, lines);
      return true;
    default:
      return false;
  }
}

static inline __attribute__((always_inline)) bool configure(const LineBank& bank, uint32_t lines,
                                                            const LL_EXTI_InitTypeDef& init) {
  if (lines == LL_EXTI_LINE_NONE) {
    return true;
  }
  if (init.LineCommand == DISABLE) {
    CLEAR_BIT(bank.imr, lines);
    CLEAR_BIT(bank.emr, lines);
    return true;
  }
  return set_mode(bank, lines, init.Mode) && set_trigger(bank, lines, init.Trigger);
}

}  // namespace corvane_ll_exti

// Lines 0 to 31 first, then lines 32 to 63; a bank whose mask is LL_EXTI_LINE_NONE is not touched. An
// unknown mode or trigger code returns ERROR.
//
// Defined here, inline: a caller's record is known at compile time, so the call reduces to exactly the
// register writes above for its lines and codes, and the record never has to exist on the stack.
static inline __attribute__((always_inline)) ErrorStatus LL_EXTI_Init(LL_EXTI_InitTypeDef* EXTI_InitStruct) {
  const corvane_ll_exti::LineBank low{EXTI->IMR1, EXTI->EMR1, EXTI->RTSR1, EXTI->FTSR1};
  const corvane_ll_exti::LineBank high{EXTI->IMR2, EXTI->EMR2, EXTI->RTSR2, EXTI->FTSR2};
  const bool ok = corvane_ll_exti::configure(low, EXTI_InitStruct->Line_0_31, *EXTI_InitStruct) &&
                  corvane_ll_exti::configure(high, EXTI_InitStruct->Line_32_63, *EXTI_InitStruct);
  return ok ? SUCCESS : ERROR;
}

#endif  // CORVANE_STM32L4XX_LL_EXTI_H
