// USART set-up: frame format, direction, flow control and the baud-rate divisor from the live kernel clock.
#include "stm32l4xx_ll_usart.h"

#include "stm32l4xx_ll_rcc.h"

namespace {

// Kernel clock of the given port. Only USART2 is wired into this system.
uint32_t kernel_clock(const USART_TypeDef* USARTx) {
  if (USARTx == USART2) {
    return LL_RCC_GetUSARTClockFreq(LL_RCC_USART2_CLKSOURCE);
  }
  return LL_RCC_PERIPH_FREQUENCY_NO;
}

// BRR with rounding to the nearest divisor (kernel clocks up to 80 MHz keep the sums within 32 bits). With
// 16-times oversampling BRR = USARTDIV; with 8-times the divisor is computed at twice the rate and its lowest
// 4 bits are shifted right by one (RM0351 USART BRR).
uint32_t baud_rate_register(uint32_t kernel_hz, uint32_t oversampling, uint32_t baud) {
  if (oversampling == LL_USART_OVERSAMPLING_8) {
    const uint32_t div = (2U * kernel_hz + baud / 2U) / baud;
    return (div & USART_BRR_DIV_MANTISSA) | ((div & USART_BRR_DIV_FRACTION) >> 1U);
  }
  return (kernel_hz + baud / 2U) / baud;
}

}  // namespace

// The port must be disabled: the frame format registers are write-protected while UE is set, so an
// enabled port is left untouched and ERROR returned. ERROR is also returned, after the format has been
// written, when no divisor can be computed (no kernel clock or a zero baud rate); BRR is then not written.
ErrorStatus LL_USART_Init(USART_TypeDef* USARTx, LL_USART_InitTypeDef* USART_InitStruct) {
  if (LL_USART_IsEnabled(USARTx) != 0U) {
    return ERROR;
  }
  MODIFY_REG(USARTx->CR1,
             USART_CR1_M0 | USART_CR1_M1 | USART_CR1_PCE | USART_CR1_PS | USART_CR1_TE | USART_CR1_RE |
                 USART_CR1_OVER8,
             USART_InitStruct->DataWidth | USART_InitStruct->Parity | USART_InitStruct->TransferDirection |
                 USART_InitStruct->OverSampling);
  MODIFY_REG(USARTx->CR2, USART_CR2_STOP, USART_InitStruct->StopBits);
  MODIFY_REG(USARTx->CR3, USART_CR3_RTSE | USART_CR3_CTSE, USART_InitStruct->HardwareFlowControl);

  const uint32_t kernel_hz = kernel_clock(USARTx);
  if (kernel_hz == LL_RCC_PERIPH_FREQUENCY_NO || USART_InitStruct->BaudRate == 0U) {
    return ERROR;
  }
  USARTx->BRR = baud_rate_register(kernel_hz, USART_InitStruct->OverSampling, USART_InitStruct->BaudRate);
  return SUCCESS;
}
