// DMA channel reset to its power-on state.
#include "stm32l4xx_ll_dma.h"

ErrorStatus LL_DMA_DeInit(DMA_TypeDef* DMAx, uint32_t Channel) {
  if (Channel < LL_DMA_CHANNEL_1 || Channel > LL_DMA_CHANNEL_7) {
    return ERROR;
  }
  DMA_Channel_TypeDef* const channel = LL_DMA_Channel(DMAx, Channel);
  // The channel must be off before its registers can be rewritten.
  CLEAR_BIT(channel->CCR, DMA_CCR_EN);
  channel->CCR = 0U;
  channel->CNDTR = 0U;
  channel->CPAR = 0U;
  channel->CMAR = 0U;
  const uint32_t field = 4U * (Channel - 1U);
  DMAx->IFCR = DMA_IFCR_CHANNEL_FLAGS << field;  // GIF, TCIF, HTIF, TEIF of this channel
  CLEAR_BIT(DMAx->CSELR, DMA_CSELR_CHANNEL_FIELD << field);
  return SUCCESS;
}
