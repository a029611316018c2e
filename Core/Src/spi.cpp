// SPI1, master of the link to the nRF24L01+ on PA5 (SCK), PA6 (MISO), PA7 (MOSI), alternate function 5:
// full duplex, mode 0, 8-bit frames MSB first, SCK = PCLK2 / 16 (5 MHz at 80 MHz), software slave select
// (chip select is the GPIO line PA4), Motorola format, no CRC, no NSS pulses. SPI1 is left disabled with
// the receive FIFO threshold at its reset value; the driver's byte exchange sets both before every byte.
#include "spi.h"

#include "gpio.h"
#include "stm32l4xx_ll_bus.h"
#include "stm32l4xx_ll_spi.h"

#define SPI1_CRC_POLYNOMIAL 7U

void SPI1_Init(void) {
  LL_SPI_InitTypeDef SPI_InitStruct = {};
  LL_GPIO_InitTypeDef GPIO_InitStruct = {};

  LL_APB2_GRP1_EnableClock(LL_APB2_GRP1_PERIPH_SPI1);
  LL_AHB2_GRP1_EnableClock(LL_AHB2_GRP1_PERIPH_GPIOA);

  GPIO_InitStruct.Pin = SPI1_SCK_Pin | SPI1_MISO_Pin | SPI1_MOSI_Pin;
  GPIO_InitStruct.Mode = LL_GPIO_MODE_ALTERNATE;
  GPIO_InitStruct.Speed = LL_GPIO_SPEED_FREQ_VERY_HIGH;
  GPIO_InitStruct.OutputType = LL_GPIO_OUTPUT_PUSHPULL;
  GPIO_InitStruct.Pull = LL_GPIO_PULL_NO;
  GPIO_InitStruct.Alternate = LL_GPIO_AF_5;
  LL_GPIO_Init(GPIOA, &GPIO_InitStruct);

  SPI_InitStruct.TransferDirection = LL_SPI_FULL_DUPLEX;
  SPI_InitStruct.Mode = LL_SPI_MODE_MASTER;
  SPI_InitStruct.DataWidth = LL_SPI_DATAWIDTH_8BIT;
  SPI_InitStruct.ClockPolarity = LL_SPI_POLARITY_LOW;
  SPI_InitStruct.ClockPhase = LL_SPI_PHASE_1EDGE;
  SPI_InitStruct.NSS = LL_SPI_NSS_SOFT;
  SPI_InitStruct.BaudRate = LL_SPI_BAUDRATEPRESCALER_DIV16;
  SPI_InitStruct.BitOrder = LL_SPI_MSB_FIRST;
  SPI_InitStruct.CRCCalculation = LL_SPI_CRCCALCULATION_DISABLE;
  SPI_InitStruct.CRCPoly = SPI1_CRC_POLYNOMIAL;  // given, but not applied while CRC is off
  LL_SPI_Init(SPI1, &SPI_InitStruct);
  LL_SPI_SetStandard(SPI1, LL_SPI_PROTOCOL_MOTOROLA);
  LL_SPI_DisableNSSPulseMgt(SPI1);
}
