// Clock frequency queries: every value is computed from the RCC registers in force, so a query made
// after a clock switch reports the new tree.
#include "stm32l4xx_ll_rcc.h"

namespace {

constexpr uint32_t kMsiRangeCount = sizeof(MSIRangeTable) / sizeof(MSIRangeTable[0]);

// PLL output R: VCO input = source / (PLLM + 1), VCO = input * PLLN, PLLCLK = VCO / (2 * (PLLR + 1)).
uint32_t pll_r_frequency() {
  const uint32_t cfgr = RCC->PLLCFGR;
  uint32_t input = 0U;
  switch (cfgr & RCC_PLLCFGR_PLLSRC) {
    case LL_RCC_PLLSOURCE_MSI:
      input = LL_RCC_GetMSIFrequency();
      break;
    case LL_RCC_PLLSOURCE_HSI:
      input = HSI_VALUE;
      break;
    case LL_RCC_PLLSOURCE_HSE:
      input = HSE_VALUE;
      break;
    default:  // no PLL input selected
      return 0U;
  }
  const uint32_t m = ((cfgr & RCC_PLLCFGR_PLLM) >> RCC_PLLCFGR_PLLM_Pos) + 1U;
  const uint32_t n = (cfgr & RCC_PLLCFGR_PLLN) >> RCC_PLLCFGR_PLLN_Pos;
  const uint32_t r = (((cfgr & RCC_PLLCFGR_PLLR) >> RCC_PLLCFGR_PLLR_Pos) + 1U) * 2U;
  // The product stays within 32 bits for every VCO the hardware allows (at most 344 MHz).
  return ((input / m) * n) / r;
}

uint32_t hclk_from(uint32_t sysclk) {
  return sysclk >> AHBPrescTable[(RCC->CFGR & RCC_CFGR_HPRE) >> RCC_CFGR_HPRE_Pos];
}

uint32_t pclk1_from(uint32_t hclk) {
  return hclk >> APBPrescTable[(RCC->CFGR & RCC_CFGR_PPRE1) >> RCC_CFGR_PPRE1_Pos];
}

uint32_t pclk2_from(uint32_t hclk) {
  return hclk >> APBPrescTable[(RCC->CFGR & RCC_CFGR_PPRE2) >> RCC_CFGR_PPRE2_Pos];
}

}  // namespace

// The MSI range comes from MSIRANGE in RCC_CR once MSIRGSEL is set, and from the standby range MSISRANGE
// in RCC_CSR until then (range 6, 4 MHz, after reset). Range numbers above 11 are reserved: 0 Hz.
uint32_t LL_RCC_GetMSIFrequency(void) {
  const uint32_t range = ((RCC->CR & RCC_CR_MSIRGSEL) != 0U)
                             ? (RCC->CR & RCC_CR_MSIRANGE) >> RCC_CR_MSIRANGE_Pos
                             : (RCC->CSR & RCC_CSR_MSISRANGE) >> RCC_CSR_MSISRANGE_Pos;
  return (range < kMsiRangeCount) ? MSIRangeTable[range] : 0U;
}

// SYSCLK as the switch status SWS reports it (the source actually in use, not the one requested).
uint32_t LL_RCC_GetSystemClockFreq(void) {
  switch (LL_RCC_GetSysClkSource()) {
    case LL_RCC_SYS_CLKSOURCE_STATUS_HSI:
      return HSI_VALUE;
    case LL_RCC_SYS_CLKSOURCE_STATUS_HSE:
      return HSE_VALUE;
    case LL_RCC_SYS_CLKSOURCE_STATUS_PLL:
      return pll_r_frequency();
    default:
      return LL_RCC_GetMSIFrequency();
  }
}

void LL_RCC_GetSystemClocksFreq(LL_RCC_ClocksTypeDef* RCC_Clocks) {
  RCC_Clocks->SYSCLK_Frequency = LL_RCC_GetSystemClockFreq();
  RCC_Clocks->HCLK_Frequency = hclk_from(RCC_Clocks->SYSCLK_Frequency);
  RCC_Clocks->PCLK1_Frequency = pclk1_from(RCC_Clocks->HCLK_Frequency);
  RCC_Clocks->PCLK2_Frequency = pclk2_from(RCC_Clocks->HCLK_Frequency);
}

// Kernel clock of the USART whose selection field USARTxSource names (LL_RCC_USART2_CLKSOURCE).
// HSI16 and LSE count only while their ready flag is set; otherwise LL_RCC_PERIPH_FREQUENCY_NO.
uint32_t LL_RCC_GetUSARTClockFreq(uint32_t USARTxSource) {
  const uint32_t selection = LL_RCC_GetUSARTClockSource(USARTxSource);
  if (selection == LL_RCC_USART2_CLKSOURCE_SYSCLK) {
    return LL_RCC_GetSystemClockFreq();
  }
  if (selection == LL_RCC_USART2_CLKSOURCE_HSI) {
    return ((RCC->CR & RCC_CR_HSIRDY) != 0U) ? HSI_VALUE : LL_RCC_PERIPH_FREQUENCY_NO;
  }
  if (selection == LL_RCC_USART2_CLKSOURCE_LSE) {
    return ((RCC->BDCR & RCC_BDCR_LSERDY) != 0U) ? LSE_VALUE : LL_RCC_PERIPH_FREQUENCY_NO;
  }
  if (selection == LL_RCC_USART2_CLKSOURCE_PCLK1) {
    return pclk1_from(hclk_from(LL_RCC_GetSystemClockFreq()));
  }
  return LL_RCC_PERIPH_FREQUENCY_NO;  // not a USART selection this device knows
}
