// GPIO ports A to C: pin masks, field codes, the single-register pin operations and LL_GPIO_Init.
#ifndef CORVANE_STM32L4XX_LL_GPIO_H
#define CORVANE_STM32L4XX_LL_GPIO_H

#include "stm32l4xx.h"

#define LL_GPIO_PIN_0 (1U << 0)
#define LL_GPIO_PIN_1 (1U << 1)
#define LL_GPIO_PIN_2 (1U << 2)
#define LL_GPIO_PIN_3 (1U << 3)
#define LL_GPIO_PIN_4 (1U << 4)
#define LL_GPIO_PIN_5 (1U << 5)
#define LL_GPIO_PIN_6 (1U << 6)
#define LL_GPIO_PIN_7 (1U << 7)
#define LL_GPIO_PIN_8 (1U << 8)
#define LL_GPIO_PIN_9 (1U << 9)
#define LL_GPIO_PIN_10 (1U << 10)
#define LL_GPIO_PIN_11 (1U << 11)
#define LL_GPIO_PIN_12 (1U << 12)
#define LL_GPIO_PIN_13 (1U << 13)
#define LL_GPIO_PIN_14 (1U << 14)
#define LL_GPIO_PIN_15 (1U << 15)
#define LL_GPIO_PIN_ALL 0xFFFFU

// MODER field values
#define LL_GPIO_MODE_INPUT 0x0U
#define LL_GPIO_MODE_OUTPUT 0x1U
#define LL_GPIO_MODE_ALTERNATE 0x2U
#define LL_GPIO_MODE_ANALOG 0x3U
// OTYPER bit values
#define LL_GPIO_OUTPUT_PUSHPULL 0x0U
#define LL_GPIO_OUTPUT_OPENDRAIN 0x1U
// OSPEEDR field values
#define LL_GPIO_SPEED_FREQ_LOW 0x0U
#define LL_GPIO_SPEED_FREQ_MEDIUM 0x1U
#define LL_GPIO_SPEED_FREQ_HIGH 0x2U
#define LL_GPIO_SPEED_FREQ_VERY_HIGH 0x3U
// PUPDR field values
#define LL_GPIO_PULL_NO 0x0U
#define LL_GPIO_PULL_UP 0x1U
#define LL_GPIO_PULL_DOWN 0x2U
// AFRL/AFRH field values
#define LL_GPIO_AF_0 0x0U
#define LL_GPIO_AF_1 0x1U
#define LL_GPIO_AF_2 0x2U
#define LL_GPIO_AF_3 0x3U
#define LL_GPIO_AF_4 0x4U
#define LL_GPIO_AF_5 0x5U
#define LL_GPIO_AF_6 0x6U
#define LL_GPIO_AF_7 0x7U
#define LL_GPIO_AF_8 0x8U
#define LL_GPIO_AF_9 0x9U
#define LL_GPIO_AF_10 0xAU
#define LL_GPIO_AF_11 0xBU
#define LL_GPIO_AF_12 0xCU
#define LL_GPIO_AF_13 0xDU
#define LL_GPIO_AF_14 0xEU
#define LL_GPIO_AF_15 0xFU

typedef struct {
  uint32_t Pin;         // LL_GPIO_PIN_x mask, one or more pins
  uint32_t Mode;        // LL_GPIO_MODE_x
  uint32_t Speed;       // LL_GPIO_SPEED_FREQ_x, applied in output and alternate mode
  uint32_t OutputType;  // LL_GPIO_OUTPUT_x, applied in output and alternate mode
  uint32_t Pull;        // LL_GPIO_PULL_x
  uint32_t Alternate;   // LL_GPIO_AF_x, applied in alternate mode
} LL_GPIO_InitTypeDef;

// The one-register pin operations are always inlined: with a constant pin mask each reduces to one
// read-modify-write of a constant field, with no position computed at run time.

// Position of a single-pin mask (LL_GPIO_PIN_x has exactly one bit set).
static inline __attribute__((always_inline)) uint32_t LL_GPIO_PinPosition(uint32_t Pin) {
  return static_cast<uint32_t>(__builtin_ctz(Pin));
}

// The 2-bit field of one pin in MODER.
static inline __attribute__((always_inline)) void LL_GPIO_SetPinMode(GPIO_TypeDef* GPIOx, uint32_t Pin,
                                                                     uint32_t Mode) {
  const uint32_t shift = 2U * LL_GPIO_PinPosition(Pin);
  MODIFY_REG(GPIOx->MODER, 0x3U << shift, Mode << shift);
}
static inline uint32_t LL_GPIO_GetPinMode(GPIO_TypeDef* GPIOx, uint32_t Pin) {
  return (GPIOx->MODER >> (2U * LL_GPIO_PinPosition(Pin))) & 0x3U;
}

// The 2-bit field of one pin in PUPDR.
static inline __attribute__((always_inline)) void LL_GPIO_SetPinPull(GPIO_TypeDef* GPIOx, uint32_t Pin,
                                                                     uint32_t Pull) {
  const uint32_t shift = 2U * LL_GPIO_PinPosition(Pin);
  MODIFY_REG(GPIOx->PUPDR, 0x3U << shift, Pull << shift);
}

// The 2-bit field of one pin in OSPEEDR.
static inline __attribute__((always_inline)) void LL_GPIO_SetPinSpeed(GPIO_TypeDef* GPIOx, uint32_t Pin,
                                                                      uint32_t Speed) {
  const uint32_t shift = 2U * LL_GPIO_PinPosition(Pin);
  MODIFY_REG(GPIOx->OSPEEDR, 0x3U << shift, Speed << shift);
}

// The OTYPER bits of every pin in the mask.
static inline __attribute__((always_inline)) void LL_GPIO_SetPinOutputType(GPIO_TypeDef* GPIOx,
                                                                           uint32_t PinMask,
                                                                           uint32_t OutputType) {
  MODIFY_REG(GPIOx->OTYPER, PinMask, PinMask * OutputType);
}

// The 4-bit alternate function field of one pin: AFRL for pins 0 to 7, AFRH for pins 8 to 15.
static inline __attribute__((always_inline)) void LL_GPIO_SetAFPin_0_7(GPIO_TypeDef* GPIOx, uint32_t Pin,
                                                                       uint32_t Alternate) {
  const uint32_t shift = 4U * LL_GPIO_PinPosition(Pin);
  MODIFY_REG(GPIOx->AFR[0], 0xFU << shift, Alternate << shift);
}
static inline __attribute__((always_inline)) void LL_GPIO_SetAFPin_8_15(GPIO_TypeDef* GPIOx, uint32_t Pin,
                                                                        uint32_t Alternate) {
  const uint32_t shift = 4U * (LL_GPIO_PinPosition(Pin) - 8U);
  MODIFY_REG(GPIOx->AFR[1], 0xFU << shift, Alternate << shift);
}

// Output data: BSRR sets, BRR clears, each for every pin of the mask at once.
static inline void LL_GPIO_SetOutputPin(GPIO_TypeDef* GPIOx, uint32_t PinMask) {
  WRITE_REG(GPIOx->BSRR, PinMask);
}
static inline void LL_GPIO_ResetOutputPin(GPIO_TypeDef* GPIOx, uint32_t PinMask) {
  WRITE_REG(GPIOx->BRR, PinMask);
}
static inline uint32_t LL_GPIO_IsInputPinSet(GPIO_TypeDef* GPIOx, uint32_t PinMask) {
  return (READ_BIT(GPIOx->IDR, PinMask) == PinMask) ? 1U : 0U;
}
static inline uint32_t LL_GPIO_IsOutputPinSet(GPIO_TypeDef* GPIOx, uint32_t PinMask) {
  return (READ_BIT(GPIOx->ODR, PinMask) == PinMask) ? 1U : 0U;
}

// For each pin of the mask, lowest first: mode; speed (output and alternate modes only); pull; alternate
// function (alternate mode only, AFRL for pins 0 to 7, AFRH for 8 to 15). Then the output type of all
// pins of the mask together, for output and alternate modes only. Always SUCCESS.
//
// Defined here, inline and with its 16 positions unrolled: a caller's record is known at compile time,
// so each call reduces to exactly the register writes above for the pins it names, in the same order,
// and the record itself never has to exist on the stack.
static inline __attribute__((always_inline)) ErrorStatus LL_GPIO_Init(GPIO_TypeDef* GPIOx,
                                                                      LL_GPIO_InitTypeDef* GPIO_InitStruct) {
  const bool drives_output =
      GPIO_InitStruct->Mode == LL_GPIO_MODE_OUTPUT || GPIO_InitStruct->Mode == LL_GPIO_MODE_ALTERNATE;
  const uint32_t pins = GPIO_InitStruct->Pin & LL_GPIO_PIN_ALL;
#pragma GCC unroll 16
  for (uint32_t position = 0U; position < 16U; ++position) {
    const uint32_t pin = 1U << position;
    if ((pins & pin) == 0U) {
      continue;
    }
    LL_GPIO_SetPinMode(GPIOx, pin, GPIO_InitStruct->Mode);
    if (drives_output) {
      LL_GPIO_SetPinSpeed(GPIOx, pin, GPIO_InitStruct->Speed);
    }
    LL_GPIO_SetPinPull(GPIOx, pin, GPIO_InitStruct->Pull);
    if (GPIO_InitStruct->Mode == LL_GPIO_MODE_ALTERNATE) {
      if (position < 8U) {
        LL_GPIO_SetAFPin_0_7(GPIOx, pin, GPIO_InitStruct->Alternate);
      } else {
        LL_GPIO_SetAFPin_8_15(GPIOx, pin, GPIO_InitStruct->Alternate);
      }
    }
  }
  if (drives_output) {
    LL_GPIO_SetPinOutputType(GPIOx, pins, GPIO_InitStruct->OutputType);
  }
  return SUCCESS;
}

#endif  // CORVANE_STM32L4XX_LL_GPIO_H
