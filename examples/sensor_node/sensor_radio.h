// Sensor node transmit side: sets the nRF24L01+ up as a primary transmitter (PTX) with
// auto-acknowledge and sends one payload at a time, saying how it went. Built on the firmware's
// radio driver (nrf24.h) and its board primitives (CSN, CE high, one-byte exchange on SPI1).
// Before SensorRadio_Init, GPIO_init, the 80 MHz clock (with its 1 ms tick), SPI1_Init and
// USART2_Init must have run, and interrupts must be enabled: the send sleeps until the chip's IRQ.
#ifndef CORVANE_SENSOR_RADIO_H
#define CORVANE_SENSOR_RADIO_H

#include <stdint.h>

// Outcome of SensorRadio_Send: acknowledged, lost after MAX_RT, or no IRQ from the chip at all
enum : uint8_t { SENSOR_SEND_ACKNOWLEDGED = 0U, SENSOR_SEND_LOST = 1U, SENSOR_SEND_NO_ANSWER = 2U };

// Brings the chip up and makes it a PTX on `channel` at 250 kbit/s, 1-byte CRC, 5-byte addresses,
// sending to `address` (five bytes, most significant first) and listening for the acknowledgement
// on pipe 0 at the same address. Retransmits after `ard` (an nRF24_ARD_* code) up to `arc` times.
// Returns 1 when the chip answers on SPI, 0 when it does not.
uint8_t SensorRadio_Init(const uint8_t* address, uint8_t channel, uint8_t ard, uint8_t arc);

// Sends `length` bytes (1 to 32) and waits for the end of the exchange: the acknowledgement, or
// MAX_RT after the last retransmission (the payload is then flushed). `retries` receives the
// retransmissions OBSERVE_TX counted for this payload. A chip whose IRQ never falls (absent, or
// not powered) is given up after 100 ms, the payload flushed.
uint8_t SensorRadio_Send(const uint8_t* payload, uint8_t length, uint8_t* retries);

#endif  // CORVANE_SENSOR_RADIO_H
