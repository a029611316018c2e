// SPI set-up in one call: CR1 and the data size and slave-select output of CR2, while the peripheral is off.
// The definition of LL_SPI_Init is in the header; this unit emits it as the exported function of the
// delivered object file.
#define CORVANE_LL_SPI_DEFINE
#include "stm32l4xx_ll_spi.h"
