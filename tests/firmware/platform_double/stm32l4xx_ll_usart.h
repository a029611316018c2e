// Test double of the USART operations: set-up calls are logged; every byte written to TDR lands in the
// recorder's console text. TXE reads 0 once after each byte, so the caller has to wait for it.
#ifndef CORVANE_DOUBLE_STM32L4XX_LL_USART_H
#define CORVANE_DOUBLE_STM32L4XX_LL_USART_H

#include "stm32l4xx.h"

#define LL_USART_DATAWIDTH_8B 0x00000000U
#define LL_USART_STOPBITS_1 0x00000000U
#define LL_USART_PARITY_NONE 0x00000000U
#define LL_USART_DIRECTION_TX_RX 0x0000000CU
#define LL_USART_HWCONTROL_NONE 0x00000000U
#define LL_USART_OVERSAMPLING_16 0x00000000U

typedef struct {
  uint32_t BaudRate;
  uint32_t DataWidth;
  uint32_t StopBits;
  uint32_t Parity;
  uint32_t TransferDirection;
  uint32_t HardwareFlowControl;
  uint32_t OverSampling;
} LL_USART_InitTypeDef;

ErrorStatus LL_USART_Init(USART_TypeDef* USARTx, LL_USART_InitTypeDef* USART_InitStruct);
void LL_USART_ConfigAsyncMode(USART_TypeDef* USARTx);
void LL_USART_Enable(USART_TypeDef* USARTx);
uint32_t LL_USART_IsActiveFlag_TXE(USART_TypeDef* USARTx);
void LL_USART_TransmitData8(USART_TypeDef* USARTx, uint8_t Value);

#endif  // CORVANE_DOUBLE_STM32L4XX_LL_USART_H
