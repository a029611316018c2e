// Test double of the bus clock-enable operations: each call is logged with its enable mask.
#ifndef CORVANE_DOUBLE_STM32L4XX_LL_BUS_H
#define CORVANE_DOUBLE_STM32L4XX_LL_BUS_H

#include "stm32l4xx.h"

#define LL_AHB2_GRP1_PERIPH_GPIOA 0x00000001U
#define LL_AHB2_GRP1_PERIPH_GPIOB 0x00000002U
#define LL_AHB2_GRP1_PERIPH_GPIOC 0x00000004U
#define LL_APB1_GRP1_PERIPH_USART2 0x00020000U
#define LL_APB1_GRP1_PERIPH_PWR 0x10000000U
#define LL_APB2_GRP1_PERIPH_SYSCFG 0x00000001U
#define LL_APB2_GRP1_PERIPH_SPI1 0x00001000U

void LL_AHB2_GRP1_EnableClock(uint32_t Periphs);
void LL_APB1_GRP1_EnableClock(uint32_t Periphs);
void LL_APB2_GRP1_EnableClock(uint32_t Periphs);

#endif  // CORVANE_DOUBLE_STM32L4XX_LL_BUS_H
