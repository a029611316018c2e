// SPI set-up in one call: CR1 and the data size and slave-select output of CR2, while the peripheral is off.
#include "stm32l4xx_ll_spi.h"

// Refuses (writes nothing, returns ERROR) while SPE is set: the configuration must not change under a
// running transfer. Otherwise CR1 takes the ORed settings with only SPE kept from its old value; in CR2
// only DS and SSOE change; CRCPR is written only when CRC calculation is enabled.
ErrorStatus LL_SPI_Init(SPI_TypeDef* SPIx, LL_SPI_InitTypeDef* SPI_InitStruct) {
  if (LL_SPI_IsEnabled(SPIx) != 0U) {
    return ERROR;
  }
  const uint32_t cr1 = SPI_InitStruct->TransferDirection | SPI_InitStruct->Mode |
                       SPI_InitStruct->ClockPolarity | SPI_InitStruct->ClockPhase |
                       (SPI_InitStruct->NSS & 0xFFFFU) | SPI_InitStruct->BaudRate | SPI_InitStruct->BitOrder |
                       SPI_InitStruct->CRCCalculation;
  SPIx->CR1 = (SPIx->CR1 & SPI_CR1_SPE) | cr1;
  MODIFY_REG(SPIx->CR2, SPI_CR2_DS | SPI_CR2_SSOE, SPI_InitStruct->DataWidth | (SPI_InitStruct->NSS >> 16U));
  if (SPI_InitStruct->CRCCalculation == LL_SPI_CRCCALCULATION_ENABLE) {
    SPIx->CRCPR = SPI_InitStruct->CRCPoly;
  }
  return SUCCESS;
}
