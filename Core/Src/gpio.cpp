// Plain pins of the board and the transceiver's interrupt line. Runs on the 4 MHz reset clock, after
// main has clocked SYSCFG and PWR and set the NVIC priority grouping. Afterwards the transceiver lines
// CSN (PA4) and CE (PA8), the LED (PB13) and the clock monitor (PC10) are push-pull outputs at low
// level, the button (PC13) is an input, and PB0 (the transceiver's active-low IRQ, pulled up) raises
// EXTI line 0 on a falling edge at NVIC priority 0. SPI1 and USART2 pins are set up by their own units.
#include "gpio.h"

#include "stm32l4xx_ll_bus.h"
#include "stm32l4xx_ll_exti.h"
#include "stm32l4xx_ll_system.h"

void GPIO_init(void) {
  LL_EXTI_InitTypeDef EXTI_InitStruct = {};
  LL_GPIO_InitTypeDef GPIO_InitStruct = {};

  LL_AHB2_GRP1_EnableClock(LL_AHB2_GRP1_PERIPH_GPIOC);
  LL_AHB2_GRP1_EnableClock(LL_AHB2_GRP1_PERIPH_GPIOA);
  LL_AHB2_GRP1_EnableClock(LL_AHB2_GRP1_PERIPH_GPIOB);

  // Output levels first, so no output ever drives high. CSN starts low too; the driver's first
  // transaction ends by raising it.
  LL_GPIO_ResetOutputPin(GPIOA, nRF_CSN_Pin | nRF_CE_Pin);
  LL_GPIO_ResetOutputPin(User_LED_GPIO_Port, User_LED_Pin);
  LL_GPIO_ResetOutputPin(Clock_Monitor_GPIO_Port, Clock_Monitor_Pin);

  GPIO_InitStruct.Pin = User_Button_Pin;
  GPIO_InitStruct.Mode = LL_GPIO_MODE_INPUT;
  GPIO_InitStruct.Pull = LL_GPIO_PULL_NO;
  LL_GPIO_Init(User_Button_GPIO_Port, &GPIO_InitStruct);

  GPIO_InitStruct.Pin = nRF_CSN_Pin | nRF_CE_Pin;
  GPIO_InitStruct.Mode = LL_GPIO_MODE_OUTPUT;
  GPIO_InitStruct.Speed = LL_GPIO_SPEED_FREQ_LOW;
  GPIO_InitStruct.OutputType = LL_GPIO_OUTPUT_PUSHPULL;
  GPIO_InitStruct.Pull = LL_GPIO_PULL_NO;
  LL_GPIO_Init(GPIOA, &GPIO_InitStruct);

  GPIO_InitStruct.Pin = User_LED_Pin;
  GPIO_InitStruct.Mode = LL_GPIO_MODE_OUTPUT;
  GPIO_InitStruct.Speed = LL_GPIO_SPEED_FREQ_LOW;
  GPIO_InitStruct.OutputType = LL_GPIO_OUTPUT_PUSHPULL;
  GPIO_InitStruct.Pull = LL_GPIO_PULL_NO;
  LL_GPIO_Init(User_LED_GPIO_Port, &GPIO_InitStruct);

  GPIO_InitStruct.Pin = Clock_Monitor_Pin;
  GPIO_InitStruct.Mode = LL_GPIO_MODE_OUTPUT;
  GPIO_InitStruct.Speed = LL_GPIO_SPEED_FREQ_LOW;
  GPIO_InitStruct.OutputType = LL_GPIO_OUTPUT_PUSHPULL;
  GPIO_InitStruct.Pull = LL_GPIO_PULL_NO;
  LL_GPIO_Init(Clock_Monitor_GPIO_Port, &GPIO_InitStruct);

  // EXTI line 0 listens to port B (needs the SYSCFG clock, turned on by main).
  LL_SYSCFG_SetEXTISource(LL_SYSCFG_EXTI_PORTB, LL_SYSCFG_EXTI_LINE0);

  EXTI_InitStruct.Line_0_31 = LL_EXTI_LINE_0;
  EXTI_InitStruct.Line_32_63 = LL_EXTI_LINE_NONE;
  EXTI_InitStruct.LineCommand = ENABLE;
  EXTI_InitStruct.Mode = LL_EXTI_MODE_IT;
  EXTI_InitStruct.Trigger = LL_EXTI_TRIGGER_FALLING;
  LL_EXTI_Init(&EXTI_InitStruct);

  // Pull-up before input mode, so the idle line reads high and gives no false falling edge.
  LL_GPIO_SetPinPull(nRF_IRQ_GPIO_Port, nRF_IRQ_Pin, LL_GPIO_PULL_UP);
  LL_GPIO_SetPinMode(nRF_IRQ_GPIO_Port, nRF_IRQ_Pin, LL_GPIO_MODE_INPUT);

  // The grouping is read back from the core, not assumed.
  NVIC_SetPriority(nRF_IRQ_EXTI_IRQn, NVIC_EncodePriority(NVIC_GetPriorityGrouping(), 0, 0));
  NVIC_EnableIRQ(nRF_IRQ_EXTI_IRQn);
}
