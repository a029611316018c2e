// Core clock record, the clock tables the frequency queries read, and SystemInit, which runs from the
// reset handler before RAM is initialised: it gives the FPU access, puts the RCC clock registers back to
// their reset values (MSI 4 MHz as SYSCLK, all prescalers 1, PLLs off) and points VTOR at flash.
#include "stm32l4xx.h"

// Offset of the vector table from the start of flash.
#define VECT_TAB_OFFSET 0x00U

// RCC_CR bits cleared by SystemInit: HSEON, CSSON, PLLON, PLLSAI1ON, PLLSAI2ON.
#define RCC_CR_OSCILLATORS_OFF_MASK \
  (~(RCC_CR_HSEON | RCC_CR_CSSON | RCC_CR_PLLON | RCC_CR_PLLSAI1ON | RCC_CR_PLLSAI2ON))
#define RCC_CFGR_RESET_VALUE 0x00000000U
#define RCC_PLLCFGR_RESET_VALUE 0x00001000U
#define RCC_CIER_RESET_VALUE 0x00000000U

extern "C" {

uint32_t SystemCoreClock = MSI_VALUE;

const uint8_t AHBPrescTable[16] = {0U, 0U, 0U, 0U, 0U, 0U, 0U, 0U, 1U, 2U, 3U, 4U, 6U, 7U, 8U, 9U};
const uint8_t APBPrescTable[8] = {0U, 0U, 0U, 0U, 1U, 2U, 3U, 4U};
const uint32_t MSIRangeTable[12] = {100000U,  200000U,  400000U,   800000U,   1000000U,  2000000U,
                                    4000000U, 8000000U, 16000000U, 24000000U, 32000000U, 48000000U};

// Uses no global variable: .data and .bss are not initialised yet when it runs.
void SystemInit(void) {
#if (__FPU_PRESENT == 1U) && (__FPU_USED == 1U)
  SCB->CPACR = SCB->CPACR | SCB_CPACR_CP10_CP11_FULL;
#endif
  RCC->CR = RCC->CR | RCC_CR_MSION;
  RCC->CFGR = RCC_CFGR_RESET_VALUE;
  RCC->CR = RCC->CR & RCC_CR_OSCILLATORS_OFF_MASK;
  RCC->PLLCFGR = RCC_PLLCFGR_RESET_VALUE;
  RCC->CR = RCC->CR & ~RCC_CR_HSEBYP;
  RCC->CIER = RCC_CIER_RESET_VALUE;
  SCB->VTOR = FLASH_BASE | VECT_TAB_OFFSET;
}

}  // extern "C"
