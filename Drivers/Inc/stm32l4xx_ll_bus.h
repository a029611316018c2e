// Bus clock gates of the RCC (AHB1ENR, AHB2ENR, APB1ENR1, APB2ENR). Each enable sets the bits and reads
// the register back, so the peripheral is clocked when the call returns.
#ifndef CORVANE_STM32L4XX_LL_BUS_H
#define CORVANE_STM32L4XX_LL_BUS_H

#include "stm32l4xx.h"

#define LL_AHB1_GRP1_PERIPH_DMA1 RCC_AHB1ENR_DMA1EN
#define LL_AHB1_GRP1_PERIPH_DMA2 RCC_AHB1ENR_DMA2EN
#define LL_AHB1_GRP1_PERIPH_FLASH RCC_AHB1ENR_FLASHEN

#define LL_AHB2_GRP1_PERIPH_GPIOA RCC_AHB2ENR_GPIOAEN
#define LL_AHB2_GRP1_PERIPH_GPIOB RCC_AHB2ENR_GPIOBEN
#define LL_AHB2_GRP1_PERIPH_GPIOC RCC_AHB2ENR_GPIOCEN

#define LL_APB1_GRP1_PERIPH_USART2 RCC_APB1ENR1_USART2EN
#define LL_APB1_GRP1_PERIPH_PWR RCC_APB1ENR1_PWREN

#define LL_APB2_GRP1_PERIPH_SYSCFG RCC_APB2ENR_SYSCFGEN
#define LL_APB2_GRP1_PERIPH_SPI1 RCC_APB2ENR_SPI1EN

// The read-back (a plain volatile load, its value unused) stalls until the enable has reached the
// peripheral's clock gate.
static inline void LL_AHB1_GRP1_EnableClock(uint32_t Periphs) {
  SET_BIT(RCC->AHB1ENR, Periphs);
  (void)READ_BIT(RCC->AHB1ENR, Periphs);
}

static inline void LL_AHB2_GRP1_EnableClock(uint32_t Periphs) {
  SET_BIT(RCC->AHB2ENR, Periphs);
  (void)READ_BIT(RCC->AHB2ENR, Periphs);
}

static inline void LL_APB1_GRP1_EnableClock(uint32_t Periphs) {
  SET_BIT(RCC->APB1ENR1, Periphs);
  (void)READ_BIT(RCC->APB1ENR1, Periphs);
}

static inline void LL_APB2_GRP1_EnableClock(uint32_t Periphs) {
  SET_BIT(RCC->APB2ENR, Periphs);
  (void)READ_BIT(RCC->APB2ENR, Periphs);
}

static inline uint32_t LL_AHB2_GRP1_IsEnabledClock(uint32_t Periphs) {
  return (READ_BIT(RCC->AHB2ENR, Periphs) == Periphs) ? 1U : 0U;
}

static inline uint32_t LL_APB1_GRP1_IsEnabledClock(uint32_t Periphs) {
  return (READ_BIT(RCC->APB1ENR1, Periphs) == Periphs) ? 1U : 0U;
}

static inline uint32_t LL_APB2_GRP1_IsEnabledClock(uint32_t Periphs) {
  return (READ_BIT(RCC->APB2ENR, Periphs) == Periphs) ? 1U : 0U;
}

// Peripheral resets: hold the block in reset, then release it.
static inline void LL_APB1_GRP1_ForceReset(uint32_t Periphs) { SET_BIT(RCC->APB1RSTR1, Periphs); }
static inline void LL_APB1_GRP1_ReleaseReset(uint32_t Periphs) { CLEAR_BIT(RCC->APB1RSTR1, Periphs); }
static inline void LL_APB2_GRP1_ForceReset(uint32_t Periphs) { SET_BIT(RCC->APB2RSTR, Periphs); }
static inline void LL_APB2_GRP1_ReleaseReset(uint32_t Periphs) { CLEAR_BIT(RCC->APB2RSTR, Periphs); }

#endif  // CORVANE_STM32L4XX_LL_BUS_H
