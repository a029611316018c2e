// Firmware entry: brings up clocks, pins, SPI1 and the console, brings the nRF24L01+ up and configures it
// as a primary receiver, then polls it for ever. Every setting is fixed here at build time.
#include "main.h"

#include "clock.h"
#include "gpio.h"
#include "nrf24.h"
#include "RadioFunctions.h"
#include "spi.h"
#include "usart.h"

uint8_t channel_nb = 60U;

int main(void) {
  // SYSCFG must be clocked before GPIO_init selects the EXTI port, and the priority grouping must be in
  // force before GPIO_init encodes the EXTI0 priority.
  LL_APB2_GRP1_EnableClock(LL_APB2_GRP1_PERIPH_SYSCFG);
  LL_APB1_GRP1_EnableClock(LL_APB1_GRP1_PERIPH_PWR);
  NVIC_SetPriorityGrouping(NVIC_PRIORITYGROUP_4);

  GPIO_init();
  // Starts the 1 ms time base: no wait may run before this.
  SystemClock_Config_80M();
  SPI1_Init();
  // The console divisor is taken from the 80 MHz clock now in force.
  USART2_Init();

  // Leaves the chip powered down, primary transmitter; the radio parameters are written while it is down.
  Init_Transceiver();
  Config_RF_channel(channel_nb, nRF24_DR_250kbps, nRF24_TXPWR_12dBm);
  Config_CRC(CRC_Field_On, CRC_Field_1byte);
  Config_PRX_adress(5, nRF24_AA_ON, Default_pipe_address);
  Config_ESB_Protocol(nRF24_ARD_500us, 10);

  nRF24_SetPowerMode(nRF24_PWR_UP);
  // The oscillator needs its start-up time after power-up before the chip can enter receive mode.
  Delay_ms(2);
  nRF24_SetOperationalMode(nRF24_MODE_RX);
  StartListen();

  Continuous_RX_Listen(500);
}

// The 1 ms time base runs with its interrupt disabled; this only fills the vector table slot.
extern "C" void SysTick_Handler(void) {}
