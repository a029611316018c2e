// Cortex-M4 exception handlers and the transceiver's EXTI line 0 handler, entered through the vector table.
#ifndef CORVANE_STM32L4XX_IT_H
#define CORVANE_STM32L4XX_IT_H

extern "C" {
void NMI_Handler(void);
void HardFault_Handler(void);
void MemManage_Handler(void);
void BusFault_Handler(void);
void UsageFault_Handler(void);
void SVC_Handler(void);
void DebugMon_Handler(void);
void PendSV_Handler(void);
void SysTick_Handler(void);
void EXTI0_IRQHandler(void);
}

#endif  // CORVANE_STM32L4XX_IT_H
