// Start-up of the receiver firmware: the interrupt priority grouping values and the build-time RF channel.
#ifndef CORVANE_MAIN_H
#define CORVANE_MAIN_H

#include <stdint.h>

#include "stm32l4xx.h"
#include "stm32l4xx_ll_bus.h"

// Priority grouping field values (pre-emption bits / sub-priority bits)
#define NVIC_PRIORITYGROUP_0 ((uint32_t)0x00000007) /* 0 bits pre-emption, 4 bits sub-priority */
#define NVIC_PRIORITYGROUP_1 ((uint32_t)0x00000006) /* 1 bit pre-emption, 3 bits sub-priority */
#define NVIC_PRIORITYGROUP_2 ((uint32_t)0x00000005) /* 2 bits pre-emption, 2 bits sub-priority */
#define NVIC_PRIORITYGROUP_3 ((uint32_t)0x00000004) /* 3 bits pre-emption, 1 bit sub-priority */
#define NVIC_PRIORITYGROUP_4 ((uint32_t)0x00000003) /* 4 bits pre-emption, 0 bits sub-priority */

// RF channel the receiver listens on
extern uint8_t channel_nb;

extern "C" void SysTick_Handler(void);

#endif  // CORVANE_MAIN_H
