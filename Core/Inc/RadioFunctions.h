// Receiver application: transceiver bring-up, the receiver set-up routines and the listen loop that
// reports every payload on the console. This header also holds the board primitives through which the
// nRF24L01+ driver reaches the chip (CSN on PA4, CE on PA8, one-byte exchange on SPI1) and the
// millisecond wait; they are file-local, so each unit that includes the header has its own copy.
#ifndef CORVANE_RADIOFUNCTIONS_H
#define CORVANE_RADIOFUNCTIONS_H

#include <stdint.h>

#include "nrf24.h"
#include "gpio.h"
#include "stm32l4xx_ll_gpio.h"
#include "stm32l4xx_ll_spi.h"
#include "stm32l4xx_ll_utils.h"

// The SPI instance wired to the transceiver
#define NRF_SPI SPI1

// Config_PRX_adress: keep the addresses the chip holds, or write addresses_RX into it
#define Default_pipe_address 0
#define Custom_pipe_address 1

// Config_CRC flags
#define CRC_Field_Off 0
#define CRC_Field_On 1
#define CRC_Field_1byte 0
#define CRC_Field_2byte 1

// Receive addresses, most significant byte first; pipes 2 to 5 use only their first byte
#define adr_RX_pipe0 "PIPE0"
#define adr_RX_pipe1 "PIPE1"
#define adr_RX_pipe2 "2"
#define adr_RX_pipe3 "3"
#define adr_RX_pipe4 "4"
#define adr_RX_pipe5 "5"

// CSN low: opens a transaction. The pin set-up leaves CSN low, so the very first transaction after reset
// begins without a falling edge; its closing edge puts the line in its idle (high) state.
static inline void nRF24_CSN_L(void) { LL_GPIO_ResetOutputPin(nRF_CSN_GPIO_Port, nRF_CSN_Pin); }

// CSN high: closes a transaction; the chip executes the command on this edge.
static inline void nRF24_CSN_H(void) { LL_GPIO_SetOutputPin(nRF_CSN_GPIO_Port, nRF_CSN_Pin); }

// CE high: in receive mode the chip starts listening. Nothing lowers it again.
static inline void nRF24_CE_H(void) { LL_GPIO_SetOutputPin(nRF_CE_GPIO_Port, nRF_CE_Pin); }

// One full-duplex byte on SPI1: returns the byte the chip shifted out while `data` was shifted in.
// Only one byte is ever in flight, so the received byte always belongs to the byte just sent.
static inline uint8_t nRF24_LL_RW(uint8_t data) {
  // RXNE must rise on a single 8-bit frame, so the RX FIFO threshold is a quarter (one byte).
  LL_SPI_SetRxFIFOThreshold(NRF_SPI, LL_SPI_RX_FIFO_TH_QUARTER);
  // SPI1_Init leaves the peripheral disabled; the first exchange after reset switches it on.
  LL_SPI_Enable(NRF_SPI);
  while (LL_SPI_IsActiveFlag_BSY(NRF_SPI) == 1U) {
  }
  while (LL_SPI_IsActiveFlag_TXE(NRF_SPI) != 1U) {
  }
  LL_SPI_TransmitData8(NRF_SPI, data);
  while (LL_SPI_IsActiveFlag_RXNE(NRF_SPI) != 1U) {
  }
  return LL_SPI_ReceiveData8(NRF_SPI);
}

// Waits at least `ms` milliseconds on the 1 ms SysTick time base; the time base must already run.
static inline void Delay_ms(uint32_t ms) { LL_mDelay(ms); }

// Static payload width given to every pipe at set-up; afterwards the length of the last payload read.
extern uint8_t payload_length;
// Receive address of each pipe 0 to 5
extern uint8_t addresses_RX[6][6];
// Bytes of the last payload read
extern uint8_t nRF24_payload_recu[nRF24_MAX_PAYLOAD_WIDTH];
// Pipe of the last payload read, or nRF24_RX_EMPTY
extern nRF24_RXResult pipe_message_recu;

void Init_Transceiver(void);
void Config_RF_channel(uint8_t channel_nb, uint8_t DataRate, uint8_t TX_Power);
void Config_CRC(uint8_t CRC_On, uint8_t size_CRC);
void Config_PRX_adress(uint8_t Address_width, uint8_t autoAck_on, uint8_t Addr_Default);
void Config_ESB_Protocol(uint8_t delay_retries, uint8_t count_retries);
void StartListen(void);
[[noreturn]] void Continuous_RX_Listen(int wait_time_ms);

#endif  // CORVANE_RADIOFUNCTIONS_H
