// EXTI line set-up: interrupt/event masks first, then the edge selection.
#include "stm32l4xx_ll_exti.h"

namespace {

struct LineBank {
  volatile uint32_t& imr;
  volatile uint32_t& emr;
  volatile uint32_t& rtsr;
  volatile uint32_t& ftsr;
};

// Mask bits: the unwanted kind is disabled before the wanted one is enabled.
bool set_mode(const LineBank& bank, uint32_t lines, uint8_t mode) {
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
bool set_trigger(const LineBank& bank, uint32_t lines, uint8_t trigger) {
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

bool configure(const LineBank& bank, uint32_t lines, const LL_EXTI_InitTypeDef& init) {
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

}  // namespace

// Lines 0 to 31 first, then lines 32 to 63; a bank whose mask is LL_EXTI_LINE_NONE is not touched.
// An unknown mode or trigger code returns ERROR.
ErrorStatus LL_EXTI_Init(LL_EXTI_InitTypeDef* EXTI_InitStruct) {
  const LineBank low{EXTI->IMR1, EXTI->EMR1, EXTI->RTSR1, EXTI->FTSR1};
  const LineBank high{EXTI->IMR2, EXTI->EMR2, EXTI->RTSR2, EXTI->FTSR2};
  const bool ok = configure(low, EXTI_InitStruct->Line_0_31, *EXTI_InitStruct) &&
                  configure(high, EXTI_InitStruct->Line_32_63, *EXTI_InitStruct);
  return ok ? SUCCESS : ERROR;
}
