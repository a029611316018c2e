// Test double of the SPI operations: every byte written to the data register is exchanged with the
// scripted chip of the recorder; the status flags make the caller wait one poll for BSY, TXE and RXNE.
#ifndef CORVANE_DOUBLE_STM32L4XX_LL_SPI_H
#define CORVANE_DOUBLE_STM32L4XX_LL_SPI_H

#include "stm32l4xx.h"

#define LL_SPI_RX_FIFO_TH_HALF 0x00000000U
#define LL_SPI_RX_FIFO_TH_QUARTER 0x00001000U

void LL_SPI_SetRxFIFOThreshold(SPI_TypeDef* SPIx, uint32_t Threshold);
void LL_SPI_Enable(SPI_TypeDef* SPIx);
uint32_t LL_SPI_IsActiveFlag_BSY(SPI_TypeDef* SPIx);
uint32_t LL_SPI_IsActiveFlag_TXE(SPI_TypeDef* SPIx);
uint32_t LL_SPI_IsActiveFlag_RXNE(SPI_TypeDef* SPIx);
void LL_SPI_TransmitData8(SPI_TypeDef* SPIx, uint8_t TxData);
uint8_t LL_SPI_ReceiveData8(SPI_TypeDef* SPIx);

#endif  // CORVANE_DOUBLE_STM32L4XX_LL_SPI_H
