// Exception handlers. Faults stop the firmware where it stands (the handler spins, so a debugger or the
// simulator finds it there); the exceptions the firmware never uses return at once. EXTI line 0 (the
// transceiver's IRQ on PB0) is only acknowledged: reception is found by polling the transceiver.
#include "stm32l4xx_it.h"

#include "stm32l4xx_ll_exti.h"

extern "C" {

void NMI_Handler(void) {}

void HardFault_Handler(void) {
  while (true) {
  }
}

void MemManage_Handler(void) {
  while (true) {
  }
}

void BusFault_Handler(void) {
  while (true) {
  }
}

void UsageFault_Handler(void) {
  while (true) {
  }
}

void SVC_Handler(void) {}

void DebugMon_Handler(void) {}

void PendSV_Handler(void) {}

void EXTI0_IRQHandler(void) {
  if (LL_EXTI_IsActiveFlag_0_31(LL_EXTI_LINE_0) != 0U) {
    LL_EXTI_ClearFlag_0_31(LL_EXTI_LINE_0);
  }
}

}  // extern "C"
