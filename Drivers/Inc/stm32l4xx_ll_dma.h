// DMA1/DMA2 channels 1 to 7. The firmware moves every byte by polling and arms no DMA channel; this unit
// only offers putting a channel back to its reset state.
#ifndef CORVANE_STM32L4XX_LL_DMA_H
#define CORVANE_STM32L4XX_LL_DMA_H

#include "stm32l4xx.h"

#define LL_DMA_CHANNEL_1 1U
#define LL_DMA_CHANNEL_2 2U
#define LL_DMA_CHANNEL_3 3U
#define LL_DMA_CHANNEL_4 4U
#define LL_DMA_CHANNEL_5 5U
#define LL_DMA_CHANNEL_6 6U
#define LL_DMA_CHANNEL_7 7U

static inline DMA_Channel_TypeDef* LL_DMA_Channel(DMA_TypeDef* DMAx, uint32_t Channel) {
  return &DMAx->CHANNEL[Channel - 1U];
}
static inline void LL_DMA_EnableChannel(DMA_TypeDef* DMAx, uint32_t Channel) {
  SET_BIT(LL_DMA_Channel(DMAx, Channel)->CCR, DMA_CCR_EN);
}
static inline void LL_DMA_DisableChannel(DMA_TypeDef* DMAx, uint32_t Channel) {
  CLEAR_BIT(LL_DMA_Channel(DMAx, Channel)->CCR, DMA_CCR_EN);
}

// Disables the channel, clears its configuration, count and addresses, its four interrupt flags and its
// request selection. Returns ERROR for a channel number outside 1 to 7.
extern "C" ErrorStatus LL_DMA_DeInit(DMA_TypeDef* DMAx, uint32_t Channel);

#endif  // CORVANE_STM32L4XX_LL_DMA_H
