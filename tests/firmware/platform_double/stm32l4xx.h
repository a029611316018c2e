// Test double of the device header: opaque peripheral instances that the recorder tells apart, the IRQ
// numbering the board headers name, and the CMSIS priority-grouping call. Nothing touches a register.
#ifndef CORVANE_DOUBLE_STM32L4XX_H
#define CORVANE_DOUBLE_STM32L4XX_H

#include <stdint.h>

typedef struct {
  const char* name;
} GPIO_TypeDef;

typedef struct {
  const char* name;
} SPI_TypeDef;

typedef struct {
  const char* name;
} USART_TypeDef;

extern GPIO_TypeDef corvane_double_GPIOA;
extern GPIO_TypeDef corvane_double_GPIOB;
extern GPIO_TypeDef corvane_double_GPIOC;
extern SPI_TypeDef corvane_double_SPI1;
extern USART_TypeDef corvane_double_USART2;

#define GPIOA (&corvane_double_GPIOA)
#define GPIOB (&corvane_double_GPIOB)
#define GPIOC (&corvane_double_GPIOC)
#define SPI1 (&corvane_double_SPI1)
#define USART2 (&corvane_double_USART2)

typedef enum { NonMaskableInt_IRQn = -14, HardFault_IRQn = -13, SysTick_IRQn = -1, EXTI0_IRQn = 6 } IRQn_Type;

typedef enum { SUCCESS = 0, ERROR = 1 } ErrorStatus;

// Records the grouping value in the recorder's log.
void NVIC_SetPriorityGrouping(uint32_t PriorityGroup);

#endif  // CORVANE_DOUBLE_STM32L4XX_H
