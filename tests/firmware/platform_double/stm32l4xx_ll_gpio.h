// Test double of the GPIO operations: output levels of CSN (PA4) and CE (PA8) drive the recorder's
// transaction framing and CE state; pin set-up calls are logged with their record.
#ifndef CORVANE_DOUBLE_STM32L4XX_LL_GPIO_H
#define CORVANE_DOUBLE_STM32L4XX_LL_GPIO_H

#include "stm32l4xx.h"

#define LL_GPIO_PIN_0 0x0001U
#define LL_GPIO_PIN_1 0x0002U
#define LL_GPIO_PIN_2 0x0004U
#define LL_GPIO_PIN_3 0x0008U
#define LL_GPIO_PIN_4 0x0010U
#define LL_GPIO_PIN_5 0x0020U
#define LL_GPIO_PIN_6 0x0040U
#define LL_GPIO_PIN_7 0x0080U
#define LL_GPIO_PIN_8 0x0100U
#define LL_GPIO_PIN_9 0x0200U
#define LL_GPIO_PIN_10 0x0400U
#define LL_GPIO_PIN_11 0x0800U
#define LL_GPIO_PIN_12 0x1000U
#define LL_GPIO_PIN_13 0x2000U
#define LL_GPIO_PIN_14 0x4000U
#define LL_GPIO_PIN_15 0x8000U

#define LL_GPIO_MODE_INPUT 0x0U
#define LL_GPIO_MODE_OUTPUT 0x1U
#define LL_GPIO_MODE_ALTERNATE 0x2U
#define LL_GPIO_MODE_ANALOG 0x3U
#define LL_GPIO_SPEED_FREQ_LOW 0x0U
#define LL_GPIO_SPEED_FREQ_MEDIUM 0x1U
#define LL_GPIO_SPEED_FREQ_HIGH 0x2U
#define LL_GPIO_SPEED_FREQ_VERY_HIGH 0x3U
#define LL_GPIO_OUTPUT_PUSHPULL 0x0U
#define LL_GPIO_OUTPUT_OPENDRAIN 0x1U
#define LL_GPIO_PULL_NO 0x0U
#define LL_GPIO_PULL_UP 0x1U
#define LL_GPIO_PULL_DOWN 0x2U
#define LL_GPIO_AF_5 0x5U
#define LL_GPIO_AF_7 0x7U

typedef struct {
  uint32_t Pin;
  uint32_t Mode;
  uint32_t Speed;
  uint32_t OutputType;
  uint32_t Pull;
  uint32_t Alternate;
} LL_GPIO_InitTypeDef;

ErrorStatus LL_GPIO_Init(GPIO_TypeDef* GPIOx, LL_GPIO_InitTypeDef* GPIO_InitStruct);
void LL_GPIO_SetOutputPin(GPIO_TypeDef* GPIOx, uint32_t PinMask);
void LL_GPIO_ResetOutputPin(GPIO_TypeDef* GPIOx, uint32_t PinMask);

#endif  // CORVANE_DOUBLE_STM32L4XX_LL_GPIO_H
