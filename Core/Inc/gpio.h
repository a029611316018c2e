// Board pin map and the set-up of the plain input/output pins and of the transceiver's interrupt line.
// After GPIO_init: PA4 (CSN), PA8 (CE), PB13 (LED) and PC10 (clock monitor) are push-pull outputs at low
// level, PC13 (button) is an input, PB0 (transceiver IRQ) is an input with pull-up that drives EXTI line 0
// on a falling edge, and EXTI0_IRQn is enabled at NVIC priority 0.
#ifndef CORVANE_GPIO_H
#define CORVANE_GPIO_H

#include "stm32l4xx_ll_gpio.h"

#define User_Button_Pin LL_GPIO_PIN_13
#define User_Button_GPIO_Port GPIOC
#define nRF_CSN_Pin LL_GPIO_PIN_4
#define nRF_CSN_GPIO_Port GPIOA
#define SPI1_SCK_Pin LL_GPIO_PIN_5
#define SPI1_SCK_GPIO_Port GPIOA
#define SPI1_MISO_Pin LL_GPIO_PIN_6
#define SPI1_MISO_GPIO_Port GPIOA
#define SPI1_MOSI_Pin LL_GPIO_PIN_7
#define SPI1_MOSI_GPIO_Port GPIOA
#define nRF_IRQ_Pin LL_GPIO_PIN_0
#define nRF_IRQ_GPIO_Port GPIOB
#define nRF_IRQ_EXTI_IRQn EXTI0_IRQn
#define User_LED_Pin LL_GPIO_PIN_13
#define User_LED_GPIO_Port GPIOB
#define nRF_CE_Pin LL_GPIO_PIN_8
#define nRF_CE_GPIO_Port GPIOA
#define Clock_Monitor_Pin LL_GPIO_PIN_10
#define Clock_Monitor_GPIO_Port GPIOC

void GPIO_init(void);

#endif  // CORVANE_GPIO_H
