// USART in asynchronous mode: frame format codes, enables, TXE flag, 8-bit data and LL_USART_Init.
#ifndef CORVANE_STM32L4XX_LL_USART_H
#define CORVANE_STM32L4XX_LL_USART_H

#include "stm32l4xx.h"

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

extern "C" ErrorStatus LL_USART_Init(USART_TypeDef* USARTx, LL_USART_InitTypeDef* USART_InitStruct);

#endif  // CORVANE_STM32L4XX_LL_USART_H
