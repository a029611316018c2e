#include "host_registers.h"

#include <cstring>

#include "stm32l4xx.h"

RCC_TypeDef host_RCC;
FLASH_TypeDef host_FLASH;
PWR_TypeDef host_PWR;
GPIO_TypeDef host_GPIOA;
GPIO_TypeDef host_GPIOB;
GPIO_TypeDef host_GPIOC;
SYSCFG_TypeDef host_SYSCFG;
EXTI_TypeDef host_EXTI;
SPI_TypeDef host_SPI1;
USART_TypeDef host_USART2;
DMA_TypeDef host_DMA1;
DMA_TypeDef host_DMA2;
SysTick_Type host_SysTick;
NVIC_Type host_NVIC;
SCB_Type host_SCB;

namespace {
template <typename Block>
void clear(Block& block) {
  std::memset(static_cast<void*>(&block), 0, sizeof(block));
}
}  // namespace

void reset_host_registers() {
  clear(host_RCC);
  clear(host_FLASH);
  clear(host_PWR);
  clear(host_GPIOA);
  clear(host_GPIOB);
  clear(host_GPIOC);
  clear(host_SYSCFG);
  clear(host_EXTI);
  clear(host_SPI1);
  clear(host_USART2);
  clear(host_DMA1);
  clear(host_DMA2);
  clear(host_SysTick);
  clear(host_NVIC);
  clear(host_SCB);

  host_RCC.CR = 0x00000063;       // MSION, MSIRDY, MSIRANGE 6
  host_RCC.PLLCFGR = 0x00001000;  // PLLN 16
  host_RCC.CSR = 0x0C000600;      // MSISRANGE 6 (4 MHz)
  host_FLASH.ACR = 0x00000600;    // instruction and data caches on, latency 0
  host_PWR.CR1 = 0x00000200;      // voltage range 1
  host_GPIOA.MODER = 0xABFFFFFF;  // debug pins PA13-PA15 in alternate mode, the rest analog
  host_GPIOA.OSPEEDR = 0x0C000000;
  host_GPIOA.PUPDR = 0x64000000;
  host_GPIOB.MODER = 0xFFFFFEBF;
  host_GPIOB.PUPDR = 0x00000100;
  host_GPIOC.MODER = 0xFFFFFFFF;
  host_SPI1.CR2 = 0x00000700;  // DS 8 bits
  host_SPI1.SR = 0x00000002;   // TXE
  host_SPI1.CRCPR = 0x00000007;
  host_USART2.ISR = 0x000000C0;  // TXE, TC
  host_SCB.AIRCR = 0xFA050000;   // VECTKEY reads back inverted, PRIGROUP 0
}
