// Receiver application: brings the nRF24L01+ up, makes it a primary receiver on all six pipes with
// auto-acknowledge, and reports every payload found by polling its RX FIFO on the USART2 console.
#include "RadioFunctions.h"

#include "nrf24.h"
#include "usart.h"

// CONFIG CRC bits handed to nRF24_SetCRCScheme: EN_CRC alone (one-byte CRC), or EN_CRC with CRCO.
static const uint8_t CRC_SCHEME_OFF = 0x00U;
static const uint8_t CRC_SCHEME_1BYTE = 0x08U;
static const uint8_t CRC_SCHEME_2BYTE = 0x0CU;

// Address width used when the requested one is outside the chip's 3 to 5 bytes.
static const uint8_t ADDR_WIDTH_MIN = 3U;
static const uint8_t ADDR_WIDTH_MAX = 5U;

uint8_t payload_length = 32U;

uint8_t addresses_RX[6][6] = {adr_RX_pipe0, adr_RX_pipe1, adr_RX_pipe2,
                              adr_RX_pipe3, adr_RX_pipe4, adr_RX_pipe5};

uint8_t nRF24_payload_recu[nRF24_MAX_PAYLOAD_WIDTH];

nRF24_RXResult pipe_message_recu;

void Init_Transceiver(void) {
  uint8_t check_OK;

  nRF24_Init();
  nRF24_ClearIRQFlags();
  nRF24_SetPowerMode(nRF24_PWR_DOWN);
  Delay_ms(1);
  check_OK = nRF24_Check();

  // Start-up goes on either way; the line only tells whoever watches the console.
  if (check_OK == 1U) {
    UART_SendStr("The transceiver nRF24L01 is on-line.\r\n");
  } else {
    UART_SendStr("The transceiver nRF24L01 is not responding.\r\n");
  }
}

void Config_RF_channel(uint8_t channel_nb, uint8_t DataRate, uint8_t TX_Power) {
  nRF24_SetRFChannel(channel_nb);
  nRF24_SetDataRate(DataRate);
  nRF24_SetTXPower(TX_Power);
}

void Config_CRC(uint8_t CRC_On, uint8_t size_CRC) {
  uint8_t scheme_CRC = CRC_SCHEME_OFF;
  if (CRC_On == CRC_Field_On) {
    scheme_CRC = (size_CRC == CRC_Field_1byte) ? CRC_SCHEME_1BYTE : CRC_SCHEME_2BYTE;
  }
  nRF24_SetCRCScheme(scheme_CRC);
}

void Config_PRX_adress(uint8_t Address_width, uint8_t autoAck_on, uint8_t Addr_Default) {
  if ((Address_width >= ADDR_WIDTH_MIN) && (Address_width <= ADDR_WIDTH_MAX)) {
    nRF24_SetAddrWidth(Address_width);
  } else {
    nRF24_SetAddrWidth(ADDR_WIDTH_MAX);
  }

  for (uint8_t pipe = nRF24_PIPE0; pipe <= nRF24_PIPE5; pipe++) {
    nRF24_SetRXPipe(pipe, autoAck_on, payload_length);
  }

  // By default the pipes keep the addresses the chip holds.
  if (Addr_Default == Custom_pipe_address) {
    for (uint8_t pipe = nRF24_PIPE0; pipe <= nRF24_PIPE5; pipe++) {
      nRF24_SetAddr(pipe, addresses_RX[pipe]);
    }
  }
}

void Config_ESB_Protocol(uint8_t delay_retries, uint8_t count_retries) {
  for (uint8_t pipe = nRF24_PIPE0; pipe <= nRF24_PIPE5; pipe++) {
    nRF24_EnableAA(pipe);
  }
  nRF24_SetAutoRetr(delay_retries, count_retries);
}

void StartListen(void) { nRF24_RX_ON(); }

void Continuous_RX_Listen(int wait_time_ms) {
  // The idle wait is the caller's; a negative value cannot be waited, so it waits only until the next
  // 1 ms tick.
  const uint32_t idle_wait_ms = (wait_time_ms < 0) ? 0U : static_cast<uint32_t>(wait_time_ms);

  for (;;) {
    if (nRF24_GetStatus_RXFIFO() == nRF24_STATUS_RXFIFO_EMPTY) {
      UART_SendStr("Wait for message \n");
      Delay_ms(idle_wait_ms);
    } else {
      // FULL and the impossible ERROR state hold payloads too: read one, then poll again at once so a
      // queue of payloads empties in consecutive passes. The driver never stores a length above 32, the
      // size of the buffer.
      pipe_message_recu = nRF24_ReadPayload(nRF24_payload_recu, &payload_length);
      nRF24_ClearIRQFlags();

      UART_SendStr("Message reçu sur le data pipe #");
      UART_SendInt(pipe_message_recu);
      UART_SendStr(" de ");
      UART_SendInt(payload_length);
      UART_SendStr(" octets:>");
      UART_SendBufHex(nRF24_payload_recu, payload_length);
      UART_SendStr("<\r\n");
    }
  }
}
