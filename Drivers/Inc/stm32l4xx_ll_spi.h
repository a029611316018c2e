// SPI1/2/3 in SPI mode: configuration codes, status flags, 8-bit data access and LL_SPI_Init.
#ifndef CORVANE_STM32L4XX_LL_SPI_H
#define CORVANE_STM32L4XX_LL_SPI_H

#include "stm32l4xx.h"

#define LL_SPI_FULL_DUPLEX 0x0U
#define LL_SPI_SIMPLEX_RX SPI_CR1_RXONLY
#define LL_SPI_HALF_DUPLEX_RX SPI_CR1_BIDIMODE
#define LL_SPI_HALF_DUPLEX_TX (SPI_CR1_BIDIMODE | SPI_CR1_BIDIOE)

// The master code includes the internal slave-select level SSI, so a software-managed NSS never
// reports a mode fault.
#define LL_SPI_MODE_MASTER (SPI_CR1_MSTR | SPI_CR1_SSI)
#define LL_SPI_MODE_SLAVE 0x0U

#define LL_SPI_POLARITY_LOW 0x0U
#define LL_SPI_POLARITY_HIGH SPI_CR1_CPOL
#define LL_SPI_PHASE_1EDGE 0x0U
#define LL_SPI_PHASE_2EDGE SPI_CR1_CPHA

// NSS codes: the lower half goes to CR1 (SSM), the upper half to CR2 (SSOE).
#define LL_SPI_NSS_SOFT SPI_CR1_SSM
#define LL_SPI_NSS_HARD_INPUT 0x0U
#define LL_SPI_NSS_HARD_OUTPUT (SPI_CR2_SSOE << 16U)

#define LL_SPI_BAUDRATEPRESCALER_DIV2 (0x0U << SPI_CR1_BR_Pos)
#define LL_SPI_BAUDRATEPRESCALER_DIV4 (0x1U << SPI_CR1_BR_Pos)
#define LL_SPI_BAUDRATEPRESCALER_DIV8 (0x2U << SPI_CR1_BR_Pos)
#define LL_SPI_BAUDRATEPRESCALER_DIV16 (0x3U << SPI_CR1_BR_Pos)
#define LL_SPI_BAUDRATEPRESCALER_DIV32 (0x4U << SPI_CR1_BR_Pos)
#define LL_SPI_BAUDRATEPRESCALER_DIV64 (0x5U << SPI_CR1_BR_Pos)
#define LL_SPI_BAUDRATEPRESCALER_DIV128 (0x6U << SPI_CR1_BR_Pos)
#define LL_SPI_BAUDRATEPRESCALER_DIV256 (0x7U << SPI_CR1_BR_Pos)

#define LL_SPI_MSB_FIRST 0x0U
#define LL_SPI_LSB_FIRST SPI_CR1_LSBFIRST

// Data size field DS of CR2 holds the frame length minus one.
#define LL_SPI_DATAWIDTH_4BIT (0x3U << SPI_CR2_DS_Pos)
#define LL_SPI_DATAWIDTH_5BIT (0x4U << SPI_CR2_DS_Pos)
#define LL_SPI_DATAWIDTH_6BIT (0x5U << SPI_CR2_DS_Pos)
#define LL_SPI_DATAWIDTH_7BIT (0x6U << SPI_CR2_DS_Pos)
#define LL_SPI_DATAWIDTH_8BIT (0x7U << SPI_CR2_DS_Pos)
#define LL_SPI_DATAWIDTH_16BIT (0xFU << SPI_CR2_DS_Pos)

#define LL_SPI_CRCCALCULATION_DISABLE 0x0U
#define LL_SPI_CRCCALCULATION_ENABLE SPI_CR1_CRCEN

#define LL_SPI_PROTOCOL_MOTOROLA 0x0U
#define LL_SPI_PROTOCOL_TI SPI_CR2_FRF

// RXNE threshold: HALF raises RXNE at 16 bits in the receive FIFO, QUARTER at 8 bits.
#define LL_SPI_RX_FIFO_TH_HALF 0x0U
#define LL_SPI_RX_FIFO_TH_QUARTER SPI_CR2_FRXTH

typedef struct {
  uint32_t TransferDirection;  // LL_SPI_FULL_DUPLEX, ...
  uint32_t Mode;               // LL_SPI_MODE_MASTER or LL_SPI_MODE_SLAVE
  uint32_t DataWidth;          // LL_SPI_DATAWIDTH_x
  uint32_t ClockPolarity;      // LL_SPI_POLARITY_x
  uint32_t ClockPhase;         // LL_SPI_PHASE_x
  uint32_t NSS;                // LL_SPI_NSS_x
  uint32_t BaudRate;           // LL_SPI_BAUDRATEPRESCALER_DIVx
  uint32_t BitOrder;           // LL_SPI_MSB_FIRST or LL_SPI_LSB_FIRST
  uint32_t CRCCalculation;     // LL_SPI_CRCCALCULATION_x
  uint32_t CRCPoly;            // polynomial, written only when CRC calculation is enabled
} LL_SPI_InitTypeDef;

static inline void LL_SPI_Enable(SPI_TypeDef* SPIx) { SET_BIT(SPIx->CR1, SPI_CR1_SPE); }
static inline void LL_SPI_Disable(SPI_TypeDef* SPIx) { CLEAR_BIT(SPIx->CR1, SPI_CR1_SPE); }
static inline uint32_t LL_SPI_IsEnabled(SPI_TypeDef* SPIx) {
  return (READ_BIT(SPIx->CR1, SPI_CR1_SPE) == SPI_CR1_SPE) ? 1U : 0U;
}

static inline void LL_SPI_SetStandard(SPI_TypeDef* SPIx, uint32_t Standard) {
  MODIFY_REG(SPIx->CR2, SPI_CR2_FRF, Standard);
}
static inline void LL_SPI_EnableNSSPulseMgt(SPI_TypeDef* SPIx) { SET_BIT(SPIx->CR2, SPI_CR2_NSSP); }
static inline void LL_SPI_DisableNSSPulseMgt(SPI_TypeDef* SPIx) { CLEAR_BIT(SPIx->CR2, SPI_CR2_NSSP); }
static inline void LL_SPI_SetRxFIFOThreshold(SPI_TypeDef* SPIx, uint32_t Threshold) {
  MODIFY_REG(SPIx->CR2, SPI_CR2_FRXTH, Threshold);
}

static inline uint32_t LL_SPI_IsActiveFlag_RXNE(SPI_TypeDef* SPIx) {
  return (READ_BIT(SPIx->SR, SPI_SR_RXNE) == SPI_SR_RXNE) ? 1U : 0U;
}
static inline uint32_t LL_SPI_IsActiveFlag_TXE(SPI_TypeDef* SPIx) {
  return (READ_BIT(SPIx->SR, SPI_SR_TXE) == SPI_SR_TXE) ? 1U : 0U;
}
static inline uint32_t LL_SPI_IsActiveFlag_BSY(SPI_TypeDef* SPIx) {
  return (READ_BIT(SPIx->SR, SPI_SR_BSY) == SPI_SR_BSY) ? 1U : 0U;
}

// An 8-bit access to DR moves exactly one 8-bit frame through the FIFO; a 32-bit access would move two.
static inline void LL_SPI_TransmitData8(SPI_TypeDef* SPIx, uint8_t TxData) {
  *reinterpret_cast<volatile uint8_t*>(&SPIx->DR) = TxData;
}
static inline uint8_t LL_SPI_ReceiveData8(SPI_TypeDef* SPIx) {
  return *reinterpret_cast<volatile uint8_t*>(&SPIx->DR);
}

// Refuses (writes nothing, returns ERROR) while SPE is set: the configuration must not change under a
// running transfer. Otherwise CR1 takes the ORed settings with only SPE kept from its old value; in CR2
// only DS and SSOE change; CRCPR is written only when CRC calculation is enabled.
//
// The one definition is here. Callers get it inline: their record is known at compile time, so the call
// reduces to the register writes above and the record never has to exist on the stack. The unit
// stm32l4xx_ll_spi defines CORVANE_LL_SPI_DEFINE before including this header and so emits the same
// definition as the exported function of its object file.
#ifdef CORVANE_LL_SPI_DEFINE
#define CORVANE_LL_SPI_INIT extern "C"
#else
#define CORVANE_LL_SPI_INIT extern "C" inline __attribute__((gnu_inline, always_inline))
#endif
CORVANE_LL_SPI_INIT ErrorStatus LL_SPI_Init(SPI_TypeDef* SPIx, LL_SPI_InitTypeDef* SPI_InitStruct) {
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
#undef CORVANE_LL_SPI_INIT

#endif  // CORVANE_STM32L4XX_LL_SPI_H
