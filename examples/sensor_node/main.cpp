// Sensor node: brings up clocks, pins, SPI1 and the console like the receiver's firmware, makes the
// nRF24L01+ a primary transmitter and sends a reading every 100 ms to the pipe address chosen at
// build time, printing on the USART2 console how each send went:
//   Reading 7: acknowledged, 2 retries
//   Reading 8: lost after MAX_RT, 15 retries
//   Reading 9: no answer from the transceiver
// A starting point: replace Read_Sensor with a real measurement and the payload layout with yours.
#include "clock.h"
#include "gpio.h"
#include "main.h"
#include "nrf24.h"
#include "sensor_radio.h"
#include "spi.h"
#include "stm32l4xx_ll_cortex.h"
#include "usart.h"

// The receiver's channel; its pipes take 32-byte payloads.
static const uint8_t RADIO_CHANNEL = 60U;
static const uint8_t PAYLOAD_LENGTH = 32U;
static const uint32_t READING_PERIOD_MS = 100U;
// 250 kbit/s needs at least 500 us for the acknowledgement to come back; 15 retransmissions at most.
static const uint8_t RETRANSMIT_DELAY = nRF24_ARD_1000us;
static const uint8_t RETRANSMIT_COUNT = 15U;

// The address the node sends to, set at build time (CMake: SENSOR_NODE_PIPE_ADDRESS), most
// significant byte first as the driver takes it.
static const uint8_t PIPE_ADDRESS[5] = {static_cast<uint8_t>(SENSOR_NODE_PIPE_ADDRESS >> 32),
                                        static_cast<uint8_t>(SENSOR_NODE_PIPE_ADDRESS >> 24),
                                        static_cast<uint8_t>(SENSOR_NODE_PIPE_ADDRESS >> 16),
                                        static_cast<uint8_t>(SENSOR_NODE_PIPE_ADDRESS >> 8),
                                        static_cast<uint8_t>(SENSOR_NODE_PIPE_ADDRESS)};

// Milliseconds since the tick started, counted by the SysTick interrupt.
static volatile uint32_t milliseconds = 0U;

extern "C" void SysTick_Handler(void) { milliseconds = milliseconds + 1U; }

// A stand-in for the sensor: the number of the reading.
static uint32_t Read_Sensor(uint32_t reading_number) { return reading_number; }

// Sleeps until the millisecond count reaches `deadline` (the count wraps after 49 days).
static void Wait_Until(uint32_t deadline) {
  while (static_cast<int32_t>(milliseconds - deadline) < 0) {
    __asm volatile("wfi");
  }
}

int main(void) {
  // The same bring-up order as the receiver: SYSCFG and the priority grouping before GPIO_init.
  LL_APB2_GRP1_EnableClock(LL_APB2_GRP1_PERIPH_SYSCFG);
  LL_APB1_GRP1_EnableClock(LL_APB1_GRP1_PERIPH_PWR);
  NVIC_SetPriorityGrouping(NVIC_PRIORITYGROUP_4);
  GPIO_init();
  SystemClock_Config_80M();
  // The tick already runs every millisecond; its interrupt counts the time between readings.
  LL_SYSTICK_EnableIT();
  SPI1_Init();
  USART2_Init();

  if (SensorRadio_Init(PIPE_ADDRESS, RADIO_CHANNEL, RETRANSMIT_DELAY, RETRANSMIT_COUNT) == 1U) {
    UART_SendStr("Sensor node on-line, sending to ");
  } else {
    UART_SendStr("Sensor node: the transceiver is not responding; sending anyway to ");
  }
  UART_SendBufHex(PIPE_ADDRESS, sizeof PIPE_ADDRESS);
  UART_SendStr(" every 100 ms\r\n");

  uint32_t next_reading = milliseconds;
  for (uint32_t reading_number = 1U;; reading_number++) {
    // The payload: the reading number, then the reading, most significant byte first; zeros after.
    uint8_t payload[PAYLOAD_LENGTH] = {};
    const uint32_t reading = Read_Sensor(reading_number);
    for (uint8_t i = 0U; i < 4U; i++) {
      payload[i] = static_cast<uint8_t>(reading_number >> (24U - 8U * i));
      payload[4U + i] = static_cast<uint8_t>(reading >> (24U - 8U * i));
    }

    uint8_t retries = 0U;
    const uint8_t outcome = SensorRadio_Send(payload, PAYLOAD_LENGTH, &retries);
    UART_SendStr("Reading ");
    UART_SendInt(reading_number);
    if (outcome == SENSOR_SEND_NO_ANSWER) {
      UART_SendStr(": no answer from the transceiver\r\n");
    } else {
      UART_SendStr(outcome == SENSOR_SEND_ACKNOWLEDGED ? ": acknowledged, " : ": lost after MAX_RT, ");
      UART_SendInt(retries);
      UART_SendStr(" retries\r\n");
    }

    next_reading += READING_PERIOD_MS;
    Wait_Until(next_reading);
  }
}
