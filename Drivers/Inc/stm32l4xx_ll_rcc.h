// RCC: MSI, main PLL, system clock switch, bus prescalers, USART2 kernel clock selection, and the
// frequency queries that read the live clock tree.
#ifndef CORVANE_STM32L4XX_LL_RCC_H
#define CORVANE_STM32L4XX_LL_RCC_H

#include "stm32l4xx.h"

#if !defined(MSI_VALUE)
#error "MSI_VALUE (Hz) must be defined for the clock queries"
#endif
#if !defined(HSI_VALUE)
#error "HSI_VALUE (Hz) must be defined for the clock queries"
#endif
#if !defined(HSE_VALUE)
#error "HSE_VALUE (Hz) must be defined for the clock queries"
#endif
#if !defined(LSE_VALUE)
#error "LSE_VALUE (Hz) must be defined for the clock queries"
#endif

// System clock switch (SW) and its status (SWS)
#define LL_RCC_SYS_CLKSOURCE_MSI 0x0U
#define LL_RCC_SYS_CLKSOURCE_HSI 0x1U
#define LL_RCC_SYS_CLKSOURCE_HSE 0x2U
#define LL_RCC_SYS_CLKSOURCE_PLL 0x3U
#define LL_RCC_SYS_CLKSOURCE_STATUS_MSI (0x0U << RCC_CFGR_SWS_Pos)
#define LL_RCC_SYS_CLKSOURCE_STATUS_HSI (0x1U << RCC_CFGR_SWS_Pos)
#define LL_RCC_SYS_CLKSOURCE_STATUS_HSE (0x2U << RCC_CFGR_SWS_Pos)
#define LL_RCC_SYS_CLKSOURCE_STATUS_PLL (0x3U << RCC_CFGR_SWS_Pos)

// AHB prescaler (HPRE): 0xxx divides by 1, 1000 to 1111 by 2, 4, 8, 16, 64, 128, 256, 512
#define LL_RCC_SYSCLK_DIV_1 (0x0U << RCC_CFGR_HPRE_Pos)
#define LL_RCC_SYSCLK_DIV_2 (0x8U << RCC_CFGR_HPRE_Pos)
#define LL_RCC_SYSCLK_DIV_4 (0x9U << RCC_CFGR_HPRE_Pos)
#define LL_RCC_SYSCLK_DIV_8 (0xAU << RCC_CFGR_HPRE_Pos)
#define LL_RCC_SYSCLK_DIV_16 (0xBU << RCC_CFGR_HPRE_Pos)
#define LL_RCC_SYSCLK_DIV_64 (0xCU << RCC_CFGR_HPRE_Pos)
#define LL_RCC_SYSCLK_DIV_128 (0xDU << RCC_CFGR_HPRE_Pos)
#define LL_RCC_SYSCLK_DIV_256 (0xEU << RCC_CFGR_HPRE_Pos)
#define LL_RCC_SYSCLK_DIV_512 (0xFU << RCC_CFGR_HPRE_Pos)

// APB prescalers (PPRE1, PPRE2): 0xx divides by 1, 100 to 111 by 2, 4, 8, 16
#define LL_RCC_APB1_DIV_1 (0x0U << RCC_CFGR_PPRE1_Pos)
#define LL_RCC_APB1_DIV_2 (0x4U << RCC_CFGR_PPRE1_Pos)
#define LL_RCC_APB1_DIV_4 (0x5U << RCC_CFGR_PPRE1_Pos)
#define LL_RCC_APB1_DIV_8 (0x6U << RCC_CFGR_PPRE1_Pos)
#define LL_RCC_APB1_DIV_16 (0x7U << RCC_CFGR_PPRE1_Pos)
#define LL_RCC_APB2_DIV_1 (0x0U << RCC_CFGR_PPRE2_Pos)
#define LL_RCC_APB2_DIV_2 (0x4U << RCC_CFGR_PPRE2_Pos)
#define LL_RCC_APB2_DIV_4 (0x5U << RCC_CFGR_PPRE2_Pos)
#define LL_RCC_APB2_DIV_8 (0x6U << RCC_CFGR_PPRE2_Pos)
#define LL_RCC_APB2_DIV_16 (0x7U << RCC_CFGR_PPRE2_Pos)

// Main PLL
#define LL_RCC_PLLSOURCE_NONE 0x0U
#define LL_RCC_PLLSOURCE_MSI 0x1U
#define LL_RCC_PLLSOURCE_HSI 0x2U
#define LL_RCC_PLLSOURCE_HSE 0x3U
#define LL_RCC_PLLM_DIV_1 (0x0U << RCC_PLLCFGR_PLLM_Pos)
#define LL_RCC_PLLM_DIV_2 (0x1U << RCC_PLLCFGR_PLLM_Pos)
#define LL_RCC_PLLM_DIV_3 (0x2U << RCC_PLLCFGR_PLLM_Pos)
#define LL_RCC_PLLM_DIV_4 (0x3U << RCC_PLLCFGR_PLLM_Pos)
#define LL_RCC_PLLM_DIV_5 (0x4U << RCC_PLLCFGR_PLLM_Pos)
#define LL_RCC_PLLM_DIV_6 (0x5U << RCC_PLLCFGR_PLLM_Pos)
#define LL_RCC_PLLM_DIV_7 (0x6U << RCC_PLLCFGR_PLLM_Pos)
#define LL_RCC_PLLM_DIV_8 (0x7U << RCC_PLLCFGR_PLLM_Pos)
#define LL_RCC_PLLR_DIV_2 (0x0U << RCC_PLLCFGR_PLLR_Pos)
#define LL_RCC_PLLR_DIV_4 (0x1U << RCC_PLLCFGR_PLLR_Pos)
#define LL_RCC_PLLR_DIV_6 (0x2U << RCC_PLLCFGR_PLLR_Pos)
#define LL_RCC_PLLR_DIV_8 (0x3U << RCC_PLLCFGR_PLLR_Pos)

// USART2 kernel clock. A source code holds the USART2SEL field mask in its upper half and the field
// value in its lower half; the peripheral code is the field mask.
#define LL_RCC_USART2_CLKSOURCE RCC_CCIPR_USART2SEL
#define LL_RCC_USART2_CLKSOURCE_PCLK1 ((RCC_CCIPR_USART2SEL << 16U) | (0x0U << RCC_CCIPR_USART2SEL_Pos))
#define LL_RCC_USART2_CLKSOURCE_SYSCLK ((RCC_CCIPR_USART2SEL << 16U) | (0x1U << RCC_CCIPR_USART2SEL_Pos))
#define LL_RCC_USART2_CLKSOURCE_HSI ((RCC_CCIPR_USART2SEL << 16U) | (0x2U << RCC_CCIPR_USART2SEL_Pos))
#define LL_RCC_USART2_CLKSOURCE_LSE ((RCC_CCIPR_USART2SEL << 16U) | (0x3U << RCC_CCIPR_USART2SEL_Pos))

// Result of a frequency query whose oscillator is not ready
#define LL_RCC_PERIPH_FREQUENCY_NO 0x00000000U

typedef struct {
  uint32_t SYSCLK_Frequency;
  uint32_t HCLK_Frequency;
  uint32_t PCLK1_Frequency;
  uint32_t PCLK2_Frequency;
} LL_RCC_ClocksTypeDef;

static inline void LL_RCC_MSI_Enable(void) { SET_BIT(RCC->CR, RCC_CR_MSION); }
static inline uint32_t LL_RCC_MSI_IsReady(void) {
  return (READ_BIT(RCC->CR, RCC_CR_MSIRDY) == RCC_CR_MSIRDY) ? 1U : 0U;
}

static inline void LL_RCC_PLL_Enable(void) { SET_BIT(RCC->CR, RCC_CR_PLLON); }
static inline uint32_t LL_RCC_PLL_IsReady(void) {
  return (READ_BIT(RCC->CR, RCC_CR_PLLRDY) == RCC_CR_PLLRDY) ? 1U : 0U;
}
static inline void LL_RCC_PLL_EnableDomain_SYS(void) { SET_BIT(RCC->PLLCFGR, RCC_PLLCFGR_PLLREN); }

// Rewrites PLLSRC, PLLM, PLLN and PLLR only; the P and Q settings keep their values.
static inline void LL_RCC_PLL_ConfigDomain_SYS(uint32_t Source, uint32_t PLLM, uint32_t PLLN, uint32_t PLLR) {
  MODIFY_REG(RCC->PLLCFGR, RCC_PLLCFGR_PLLSRC | RCC_PLLCFGR_PLLM | RCC_PLLCFGR_PLLN | RCC_PLLCFGR_PLLR,
             Source | PLLM | (PLLN << RCC_PLLCFGR_PLLN_Pos) | PLLR);
}

static inline void LL_RCC_SetSysClkSource(uint32_t Source) { MODIFY_REG(RCC->CFGR, RCC_CFGR_SW, Source); }
static inline uint32_t LL_RCC_GetSysClkSource(void) { return READ_BIT(RCC->CFGR, RCC_CFGR_SWS); }
static inline void LL_RCC_SetAHBPrescaler(uint32_t Prescaler) {
  MODIFY_REG(RCC->CFGR, RCC_CFGR_HPRE, Prescaler);
}
static inline void LL_RCC_SetAPB1Prescaler(uint32_t Prescaler) {
  MODIFY_REG(RCC->CFGR, RCC_CFGR_PPRE1, Prescaler);
}
static inline void LL_RCC_SetAPB2Prescaler(uint32_t Prescaler) {
  MODIFY_REG(RCC->CFGR, RCC_CFGR_PPRE2, Prescaler);
}

static inline void LL_RCC_SetUSARTClockSource(uint32_t USARTxSource) {
  MODIFY_REG(RCC->CCIPR, USARTxSource >> 16U, USARTxSource & 0xFFFFU);
}
static inline uint32_t LL_RCC_GetUSARTClockSource(uint32_t USARTx) {
  return (USARTx << 16U) | READ_BIT(RCC->CCIPR, USARTx);
}

// Frequency queries (Hz), computed from the registers in force and the oscillator values.
extern "C" {
uint32_t LL_RCC_GetMSIFrequency(void);
uint32_t LL_RCC_GetSystemClockFreq(void);
void LL_RCC_GetSystemClocksFreq(LL_RCC_ClocksTypeDef* RCC_Clocks);
uint32_t LL_RCC_GetUSARTClockFreq(uint32_t USARTxSource);
}

#endif  // CORVANE_STM32L4XX_LL_RCC_H
