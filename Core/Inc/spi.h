// SPI1, the link to the nRF24L01+: master, full duplex, mode 0, 8-bit frames MSB first, SCK = PCLK2 / 16,
// software slave select. SPI1_Init leaves the peripheral configured but disabled; the transceiver
// driver's byte exchange enables it.
#ifndef CORVANE_SPI_H
#define CORVANE_SPI_H

void SPI1_Init(void);

#endif  // CORVANE_SPI_H
