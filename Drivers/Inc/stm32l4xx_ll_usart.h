// USART in asynchronous mode: frame format codes, enables, TXE flag, 8-bit data and LL_USART_Init.
#ifndef CORVANE_STM32L4XX_LL_USART_H
#define CORVANE_STM32L4XX_LL_USART_H

#include "stm32l4xx.h"
#include "stm32l4xx_ll_rcc.h"

#define LL_USART_DATAWIDTH_7B USART_CR1_M1
#define LL_USART_DATAWIDTH_8B 0x0U
#define LL_USART_DATAWIDTH_9B USART_CR1_M0

#define LL_USART_STOPBITS_0_5 (0x1U << USART_CR2_STOP_Pos)
#define LL_USART_STOPBITS_1 0x0U
#define LL_USART_STOPBITS_1_5 (0x3U << USART_CR2_STOP_Pos)
#define LL_USART_STOPBITS_2 (0x2U << USART_CR2_STOP_Pos)

#define LL_USART_PARITY_NONE 0x0U
#define LL_USART_PARITY_EVEN USART_CR1_PCE
#define LL_USART_PARITY_ODD (USART_CR1_PCE | USART_CR1_PS)

#define LL_USART_DIRECTION_NONE 0x0U
#define LL_USART_DIRECTION_RX USART_CR1_RE
#define LL_USART_DIRECTION_TX USART_CR1_TE
#define LL_USART_DIRECTION_TX_RX (USART_CR1_TE | USART_CR1_RE)

#define LL_USART_HWCONTROL_NONE 0x0U
#define LL_USART_HWCONTROL_RTS USART_CR3_RTSE
#define LL_USART_HWCONTROL_CTS USART_CR3_CTSE
#define LL_USART_HWCONTROL_RTS_CTS (USART_CR3_RTSE | USART_CR3_CTSE)

#define LL_USART_OVERSAMPLING_16 0x0U
#define LL_USART_OVERSAMPLING_8 USART_CR1_OVER8

typedef struct {
  uint32_t BaudRate;             // bit/s
  uint32_t DataWidth;            // LL_USART_DATAWIDTH_x
  uint32_t StopBits;             // LL_USART_STOPBITS_x
  uint32_t Parity;               // LL_USART_PARITY_x
  uint32_t TransferDirection;    // LL_USART_DIRECTION_x
  uint32_t HardwareFlowControl;  // LL_USART_HWCONTROL_x
  uint32_t OverSampling;         // LL_USART_OVERSAMPLING_x
} LL_USART_InitTypeDef;

static inline void LL_USART_Enable(USART_TypeDef* USARTx) { SET_BIT(USARTx->CR1, USART_CR1_UE); }
static inline void LL_USART_Disable(USART_TypeDef* USARTx) { CLEAR_BIT(USARTx->CR1, USART_CR1_UE); }
static inline uint32_t LL_USART_IsEnabled(USART_TypeDef* USARTx) {
  return (READ_BIT(USARTx->CR1, USART_CR1_UE) == USART_CR1_UE) ? 1U : 0U;
}

// Plain asynchronous framing: no LIN, no clock output, no smartcard, IrDA or half-duplex.
static inline void LL_USART_ConfigAsyncMode(USART_TypeDef* USARTx) {
  CLEAR_BIT(USARTx->CR2, USART_CR2_LINEN | USART_CR2_CLKEN);
  CLEAR_BIT(USARTx->CR3, USART_CR3_SCEN | USART_CR3_IREN | USART_CR3_HDSEL);
}

static inline uint32_t LL_USART_IsActiveFlag_TXE(USART_TypeDef* USARTx) {
  return (READ_BIT(USARTx->ISR, USART_ISR_TXE) == USART_ISR_TXE) ? 1U : 0U;
}
static inline uint32_t LL_USART_IsActiveFlag_TC(USART_TypeDef* USARTx) {
  return (READ_BIT(USARTx->ISR, USART_ISR_TC) == USART_ISR_TC) ? 1U : 0U;
}
static inline uint32_t LL_USART_IsActiveFlag_RXNE(USART_TypeDef* USARTx) {
  return (READ_BIT(USARTx->ISR, USART_ISR_RXNE) == USART_ISR_RXNE) ? 1U : 0U;
}
static inline void LL_USART_TransmitData8(USART_TypeDef* USARTx, uint8_t Value) { USARTx->TDR = Value; }
static inline uint8_t LL_USART_ReceiveData8(USART_TypeDef* USARTx) {
  return static_cast<uint8_t>(USARTx->RDR & 0xFFU);
}

namespace corvane_ll_usart {

// Kernel clock of the given port. Only USART2 is wired into this system.
static inline uint32_t kernel_clock(const USART_TypeDef* USARTx) {
  if (USARTx == USART2) {
    return LL_RCC_GetUSARTClockFreq(LL_RCC_USART2_CLKSOURCE);
  }
  return LL_RCC_PERIPH_FREQUENCY_NO;
}

// BRR with rounding to the nearest divisor (kernel clocks up to 80 MHz keep the sums within 32 bits). With
// 16-times oversampling BRR = USARTDIV; with 8-times the divisor is computed at twice the rate and its lowest
// 4 bits are shifted right by one (RM0351 USART BRR).
static inline uint32_t baud_rate_register(uint32_t kernel_hz, uint32_t oversampling, uint32_t baud) {
  if (oversampling == LL_USART_OVERSAMPLING_8) {
    const uint32_t div = (2U * kernel_hz + baud / 2U) / baud;
    return (div & USART_BRR_DIV_MANTISSA) | ((div & USART_BRR_DIV_FRACTION) >> 1U);
  }
  return (kernel_hz + baud / 2U) / baud;
}

}  // namespace corvane_ll_usart

// The port must be disabled: the frame format registers are write-protected while UE is set, so an
// enabled port is left untouched and ERROR returned. ERROR is also returned, after the format has been
// written, when no divisor can be computed (no kernel clock or a zero baud rate); BRR is then not written.
//
// The one definition is here. Callers get it inline: their record is known at compile time, so the call
// reduces to the register writes above (the kernel clock is still read from the RCC settings in force)
// and the record never has to exist on the stack. The unit stm32l4xx_ll_usart defines
// CORVANE_LL_USART_DEFINE before including this header and so emits the same definition as the exported
// function of its object file.
#ifdef CORVANE_LL_USART_DEFINE
#define CORVANE_LL_USART_INIT extern "C"
#else
#define CORVANE_LL_USART_INIT extern "C" inline __attribute__((gnu_inline, always_inline))
#endif
CORVANE_LL_USART_INIT ErrorStatus LL_USART_Init(USART_TypeDef* USARTx,
                                                LL_USART_InitTypeDef* USART_InitStruct) {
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

  const uint32_t kernel_hz = corvane_ll_usart::kernel_clock(USARTx);
  if (kernel_hz == LL_RCC_PERIPH_FREQUENCY_NO || USART_InitStruct->BaudRate == 0U) {
    return ERROR;
  }
  USARTx->BRR = corvane_ll_usart::baud_rate_register(kernel_hz, USART_InitStruct->OverSampling,
                                                     USART_InitStruct->BaudRate);
  return SUCCESS;
}
#undef CORVANE_LL_USART_INIT

#endif  // CORVANE_STM32L4XX_LL_USART_H
