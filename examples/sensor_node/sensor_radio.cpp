// Sensor node transmit side: PTX set-up and one send with Enhanced ShockBurst, through the radio
// driver and the board primitives of RadioFunctions.h. CE is held high for the whole exchange
// (the chip sends the payload after its 130 us settling, then waits for the acknowledgement and
// retransmits by itself) and lowered once the chip reports TX_DS or MAX_RT.
#include "sensor_radio.h"

#include "RadioFunctions.h"
#include "gpio.h"
#include "nrf24.h"
#include "stm32l4xx_ll_cortex.h"
#include "stm32l4xx_ll_gpio.h"

// CONFIG CRC bits: EN_CRC alone, a one-byte CRC.
static const uint8_t CRC_SCHEME_1BYTE = 0x08U;
static const uint8_t ADDRESS_WIDTH = 5U;
// OBSERVE_TX and STATUS read as one register each.
static const uint8_t READ_OBSERVE_TX = static_cast<uint8_t>(nRF24_CMD_R_REGISTER | nRF24_REG_OBSERVE_TX);

// CE low: the chip goes back to standby-I once the exchange in progress is over.
static void SensorRadio_CE_L(void) { LL_GPIO_ResetOutputPin(nRF_CE_GPIO_Port, nRF_CE_Pin); }

// STATUS, shifted out while NOP is shifted in.
static uint8_t SensorRadio_Status(void) {
  nRF24_CSN_L();
  const uint8_t status = nRF24_LL_RW(nRF24_CMD_NOP);
  nRF24_CSN_H();
  return status;
}

// W_TX_PAYLOAD: the command, then the payload bytes in order.
static void SensorRadio_WritePayload(const uint8_t* payload, uint8_t length) {
  nRF24_CSN_L();
  (void)nRF24_LL_RW(nRF24_CMD_W_TX_PAYLOAD);
  for (uint8_t i = 0U; i < length; i++) {
    (void)nRF24_LL_RW(payload[i]);
  }
  nRF24_CSN_H();
}

// The longest exchange (ARD 4 ms, 15 retransmissions of 32 bytes at 250 kbit/s) takes 85 ms.
static const uint32_t IRQ_WAIT_LIMIT_MS = 100U;

// The IRQ line (PB0) falls when TX_DS or MAX_RT is set. Its EXTI interrupt, or the 1 ms tick at the
// latest, wakes the core from WFI to look again; the tick's COUNTFLAG counts the milliseconds.
// Returns 0 when the line stayed high for the whole limit.
static uint8_t SensorRadio_WaitForIRQ(void) {
  uint32_t waited_ms = 0U;
  while (LL_GPIO_IsInputPinSet(nRF_IRQ_GPIO_Port, nRF_IRQ_Pin) != 0U) {
    if (waited_ms >= IRQ_WAIT_LIMIT_MS) {
      return 0U;
    }
    __asm volatile("wfi");
    if (LL_SYSTICK_IsActiveCounterFlag() != 0U) {
      waited_ms++;
    }
  }
  return 1U;
}

uint8_t SensorRadio_Init(const uint8_t* address, uint8_t channel, uint8_t ard, uint8_t arc) {
  nRF24_Init();
  const uint8_t online = nRF24_Check();
  nRF24_SetRFChannel(channel);
  nRF24_SetDataRate(nRF24_DR_250kbps);
  nRF24_SetTXPower(nRF24_TXPWR_0dBm);
  nRF24_SetCRCScheme(CRC_SCHEME_1BYTE);
  nRF24_SetAddrWidth(ADDRESS_WIDTH);
  nRF24_SetAddr(nRF24_PIPETX, address);
  // The acknowledgement comes back to the sender's own address, on pipe 0.
  nRF24_SetAddr(nRF24_PIPE0, address);
  nRF24_EnableAA(nRF24_PIPE0);
  nRF24_SetAutoRetr(ard, arc);
  nRF24_SetOperationalMode(nRF24_MODE_TX);
  nRF24_SetPowerMode(nRF24_PWR_UP);
  // The oscillator needs its start-up time after power-up before the chip can send.
  Delay_ms(2);
  return online;
}

uint8_t SensorRadio_Send(const uint8_t* payload, uint8_t length, uint8_t* retries) {
  SensorRadio_WritePayload(payload, length);
  nRF24_CE_H();
  const uint8_t answered = SensorRadio_WaitForIRQ();
  SensorRadio_CE_L();
  if (answered == 0U) {
    nRF24_FlushTX();
    *retries = 0U;
    return SENSOR_SEND_NO_ANSWER;
  }

  const uint8_t status = SensorRadio_Status();
  uint8_t observe_tx = 0U;
  ReadMBReg(READ_OBSERVE_TX, &observe_tx, 1U);
  *retries = static_cast<uint8_t>(observe_tx & nRF24_MASK_ARC_CNT);
  nRF24_ClearIRQFlags();
  if ((status & nRF24_FLAG_MAX_RT) != 0U) {
    // The payload stays in the TX FIFO after MAX_RT: drop it, or it would go out before the next one.
    nRF24_FlushTX();
    return SENSOR_SEND_LOST;
  }
  return SENSOR_SEND_ACKNOWLEDGED;
}
