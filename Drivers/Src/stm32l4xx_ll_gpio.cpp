// Pin-group set-up for one GPIO port.
#include "stm32l4xx_ll_gpio.h"

// For each pin of the mask, lowest first: mode; speed (output and alternate modes only); pull; alternate
// function (alternate mode only, AFRL for pins 0 to 7, AFRH for 8 to 15). Then the output type of all
// pins of the mask together, for output and alternate modes only.
ErrorStatus LL_GPIO_Init(GPIO_TypeDef* GPIOx, LL_GPIO_InitTypeDef* GPIO_InitStruct) {
  const bool drives_output =
      GPIO_InitStruct->Mode == LL_GPIO_MODE_OUTPUT || GPIO_InitStruct->Mode == LL_GPIO_MODE_ALTERNATE;
  const uint32_t pins = GPIO_InitStruct->Pin & LL_GPIO_PIN_ALL;
  for (uint32_t position = 0U; position < 16U; ++position) {
    const uint32_t pin = 1U << position;
    if ((pins & pin) == 0U) {
      continue;
    }
    LL_GPIO_SetPinMode(GPIOx, pin, GPIO_InitStruct->Mode);
    if (drives_output) {
      LL_GPIO_SetPinSpeed(GPIOx, pin, GPIO_InitStruct->Speed);
    }
    LL_GPIO_SetPinPull(GPIOx, pin, GPIO_InitStruct->Pull);
    if (GPIO_InitStruct->Mode == LL_GPIO_MODE_ALTERNATE) {
      if (position < 8U) {
        LL_GPIO_SetAFPin_0_7(GPIOx, pin, GPIO_InitStruct->Alternate);
      } else {
        LL_GPIO_SetAFPin_8_15(GPIOx, pin, GPIO_InitStruct->Alternate);
      }
    }
  }
  if (drives_output) {
    LL_GPIO_SetPinOutputType(GPIOx, pins, GPIO_InitStruct->OutputType);
  }
  return SUCCESS;
}
