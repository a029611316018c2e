// The register map of Drivers/Inc against the STM32L476 reference manual (RM0351) and the Cortex-M4
// generic user guide, written out here as literal numbers: every base address, register offset and
// bit field the platform layer defines. The platform tests take their bits from the same header, so
// a wrong position there (TXE defined as bit 6) would pass them; it cannot pass this table.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "stm32l4xx.h"

namespace {

// Compares constants from stm32l4xx.h with the same facts written by hand as bit positions and
// addresses. The ROW macro turns a constant into a table entry holding its source text, its value
// in the header and the expected number; a loop in each test then compares the two values. One
// table covers bit fields, the other base addresses and structure offsets. The expected column
// must be typed from the manual: copying it from the header would make the comparison prove
// nothing.
struct Field {
  // The constant as spelled in the table, printed on failure because the two numbers alone would
  // not say which row is wrong.
  const char* name;
  std::uint32_t header;  // as Drivers/Inc defines it
  std::uint32_t manual;  // the manual's position, written as a mask
};

// Mask of the bits from low to high, both included: 2^(high + 1) - 2^low, so bits(4, 7) is 256 -
// 16 = 0xF0. The arithmetic is done in 64 bits because a field ending at bit 31 needs a shift by
// 32, which is undefined for a 32-bit operand; bits(16, 31) is 0x100000000 - 0x10000 = 0xFFFF0000.
// Expects low <= high <= 31.
constexpr std::uint32_t bits(unsigned low, unsigned high) {
  return static_cast<std::uint32_t>((std::uint64_t{1} << (high + 1)) - (std::uint64_t{1} << low));
}
// The operand is unsigned, so n may go up to 31 without running into a sign bit; 32 or more would
// be undefined.
constexpr std::uint32_t bit(unsigned n) { return 1u << n; }

// #name captures the argument before macro expansion, so the text stays RCC_CR_MSION while the
// cast sees its value. An offsetof argument works as well, because its comma lies inside
// parentheses and does not split the macro argument. The cast brings constants of different
// integer types, including the size_t of offsetof, to the 32 bits of the field; braces would
// otherwise reject a narrowing conversion.
#define ROW(name, manual) \
  Field { #name, static_cast < std::uint32_t>(name), manual }

// Whole masks are compared, so a field of the wrong width fails just like one in the wrong place:
// PLLN as bits 8 to 13 would give 0x3F00 instead of 0x7F00.
TEST(RegisterMap, BitFieldsSitWhereTheReferenceManualPutsThem) {
  // Most rows are masks within their register, but a few are plain numbers: the EXTICR field
  // width, the AIRCR write key and the count of priority bits. The EXTICR, IFCR and CSELR fields
  // are given at the position of the first line or channel; for the others they have to be shifted
  // by four bits per step. A new constant in the header needs a row here, since nothing adds one
  // automatically.
  const Field fields[] = {
      // RCC_CR
      ROW(RCC_CR_MSION, bit(0)),
      ROW(RCC_CR_MSIRDY, bit(1)),
      ROW(RCC_CR_MSIPLLEN, bit(2)),
      ROW(RCC_CR_MSIRGSEL, bit(3)),
      ROW(RCC_CR_MSIRANGE, bits(4, 7)),
      ROW(RCC_CR_HSION, bit(8)),
      ROW(RCC_CR_HSIKERON, bit(9)),
      ROW(RCC_CR_HSIRDY, bit(10)),
      ROW(RCC_CR_HSIASFS, bit(11)),
      ROW(RCC_CR_HSEON, bit(16)),
      ROW(RCC_CR_HSERDY, bit(17)),
      ROW(RCC_CR_HSEBYP, bit(18)),
      ROW(RCC_CR_CSSON, bit(19)),
      ROW(RCC_CR_PLLON, bit(24)),
      ROW(RCC_CR_PLLRDY, bit(25)),
      ROW(RCC_CR_PLLSAI1ON, bit(26)),
      ROW(RCC_CR_PLLSAI1RDY, bit(27)),
      ROW(RCC_CR_PLLSAI2ON, bit(28)),
      ROW(RCC_CR_PLLSAI2RDY, bit(29)),
      // RCC_CFGR
      ROW(RCC_CFGR_SW, bits(0, 1)),
      ROW(RCC_CFGR_SWS, bits(2, 3)),
      ROW(RCC_CFGR_HPRE, bits(4, 7)),
      ROW(RCC_CFGR_PPRE1, bits(8, 10)),
      ROW(RCC_CFGR_PPRE2, bits(11, 13)),
      ROW(RCC_CFGR_STOPWUCK, bit(15)),
      ROW(RCC_CFGR_MCOSEL, bits(24, 26)),
      ROW(RCC_CFGR_MCOPRE, bits(28, 30)),
      // RCC_PLLCFGR
      ROW(RCC_PLLCFGR_PLLSRC, bits(0, 1)),
      ROW(RCC_PLLCFGR_PLLM, bits(4, 6)),
      ROW(RCC_PLLCFGR_PLLN, bits(8, 14)),
      ROW(RCC_PLLCFGR_PLLPEN, bit(16)),
      ROW(RCC_PLLCFGR_PLLP, bit(17)),
      ROW(RCC_PLLCFGR_PLLQEN, bit(20)),
      ROW(RCC_PLLCFGR_PLLQ, bits(21, 22)),
      ROW(RCC_PLLCFGR_PLLREN, bit(24)),
      ROW(RCC_PLLCFGR_PLLR, bits(25, 26)),
      ROW(RCC_PLLCFGR_PLLPDIV, bits(27, 31)),
      // RCC enables, resets, clock selection, backup domain, control/status
      ROW(RCC_AHB1ENR_DMA1EN, bit(0)),
      ROW(RCC_AHB1ENR_DMA2EN, bit(1)),
      ROW(RCC_AHB1ENR_FLASHEN, bit(8)),
      ROW(RCC_AHB2ENR_GPIOAEN, bit(0)),
      ROW(RCC_AHB2ENR_GPIOBEN, bit(1)),
      ROW(RCC_AHB2ENR_GPIOCEN, bit(2)),
      ROW(RCC_APB1ENR1_USART2EN, bit(17)),
      ROW(RCC_APB1ENR1_PWREN, bit(28)),
      ROW(RCC_APB1RSTR1_USART2RST, bit(17)),
      ROW(RCC_APB1RSTR1_PWRRST, bit(28)),
      ROW(RCC_APB2ENR_SYSCFGEN, bit(0)),
      ROW(RCC_APB2ENR_SPI1EN, bit(12)),
      ROW(RCC_APB2RSTR_SPI1RST, bit(12)),
      ROW(RCC_CCIPR_USART2SEL, bits(2, 3)),
      ROW(RCC_BDCR_LSEON, bit(0)),
      ROW(RCC_BDCR_LSERDY, bit(1)),
      ROW(RCC_CSR_LSION, bit(0)),
      ROW(RCC_CSR_LSIRDY, bit(1)),
      ROW(RCC_CSR_MSISRANGE, bits(8, 11)),
      // FLASH_ACR
      ROW(FLASH_ACR_LATENCY, bits(0, 2)),
      ROW(FLASH_ACR_PRFTEN, bit(8)),
      ROW(FLASH_ACR_ICEN, bit(9)),
      ROW(FLASH_ACR_DCEN, bit(10)),
      // PWR
      ROW(PWR_CR1_LPMS, bits(0, 2)),
      ROW(PWR_CR1_DBP, bit(8)),
      ROW(PWR_CR1_VOS, bits(9, 10)),
      ROW(PWR_CR1_LPR, bit(14)),
      ROW(PWR_SR2_VOSF, bit(10)),
      // SYSCFG_EXTICRx: four bits per line
      ROW(SYSCFG_EXTICR_FIELD, bits(0, 3)),
      ROW(SYSCFG_EXTICR_FIELD_WIDTH, 4),
      // SPI_CR1
      ROW(SPI_CR1_CPHA, bit(0)),
      ROW(SPI_CR1_CPOL, bit(1)),
      ROW(SPI_CR1_MSTR, bit(2)),
      ROW(SPI_CR1_BR, bits(3, 5)),
      ROW(SPI_CR1_SPE, bit(6)),
      ROW(SPI_CR1_LSBFIRST, bit(7)),
      ROW(SPI_CR1_SSI, bit(8)),
      ROW(SPI_CR1_SSM, bit(9)),
      ROW(SPI_CR1_RXONLY, bit(10)),
      ROW(SPI_CR1_CRCL, bit(11)),
      ROW(SPI_CR1_CRCNEXT, bit(12)),
      ROW(SPI_CR1_CRCEN, bit(13)),
      ROW(SPI_CR1_BIDIOE, bit(14)),
      ROW(SPI_CR1_BIDIMODE, bit(15)),
      // SPI_CR2
      ROW(SPI_CR2_RXDMAEN, bit(0)),
      ROW(SPI_CR2_TXDMAEN, bit(1)),
      ROW(SPI_CR2_SSOE, bit(2)),
      ROW(SPI_CR2_NSSP, bit(3)),
      ROW(SPI_CR2_FRF, bit(4)),
      ROW(SPI_CR2_ERRIE, bit(5)),
      ROW(SPI_CR2_RXNEIE, bit(6)),
      ROW(SPI_CR2_TXEIE, bit(7)),
      ROW(SPI_CR2_DS, bits(8, 11)),
      ROW(SPI_CR2_FRXTH, bit(12)),
      ROW(SPI_CR2_LDMARX, bit(13)),
      ROW(SPI_CR2_LDMATX, bit(14)),
      // SPI_SR
      ROW(SPI_SR_RXNE, bit(0)),
      ROW(SPI_SR_TXE, bit(1)),
      ROW(SPI_SR_CRCERR, bit(4)),
      ROW(SPI_SR_MODF, bit(5)),
      ROW(SPI_SR_OVR, bit(6)),
      ROW(SPI_SR_BSY, bit(7)),
      ROW(SPI_SR_FRE, bit(8)),
      // USART_CR1
      ROW(USART_CR1_UE, bit(0)),
      ROW(USART_CR1_UESM, bit(1)),
      ROW(USART_CR1_RE, bit(2)),
      ROW(USART_CR1_TE, bit(3)),
      ROW(USART_CR1_IDLEIE, bit(4)),
      ROW(USART_CR1_RXNEIE, bit(5)),
      ROW(USART_CR1_TCIE, bit(6)),
      ROW(USART_CR1_TXEIE, bit(7)),
      ROW(USART_CR1_PEIE, bit(8)),
      ROW(USART_CR1_PS, bit(9)),
      ROW(USART_CR1_PCE, bit(10)),
      ROW(USART_CR1_WAKE, bit(11)),
      ROW(USART_CR1_M0, bit(12)),
      ROW(USART_CR1_MME, bit(13)),
      ROW(USART_CR1_CMIE, bit(14)),
      ROW(USART_CR1_OVER8, bit(15)),
      ROW(USART_CR1_M1, bit(28)),
      // USART_CR2, CR3, ISR, BRR
      ROW(USART_CR2_CLKEN, bit(11)),
      ROW(USART_CR2_STOP, bits(12, 13)),
      ROW(USART_CR2_LINEN, bit(14)),
      ROW(USART_CR3_IREN, bit(1)),
      ROW(USART_CR3_HDSEL, bit(3)),
      ROW(USART_CR3_SCEN, bit(5)),
      ROW(USART_CR3_RTSE, bit(8)),
      ROW(USART_CR3_CTSE, bit(9)),
      ROW(USART_ISR_RXNE, bit(5)),
      ROW(USART_ISR_TC, bit(6)),
      ROW(USART_ISR_TXE, bit(7)),
      ROW(USART_BRR_DIV_FRACTION, bits(0, 3)),
      ROW(USART_BRR_DIV_MANTISSA, bits(4, 15)),
      // DMA
      ROW(DMA_CCR_EN, bit(0)),
      ROW(DMA_IFCR_CHANNEL_FLAGS, bits(0, 3)),
      ROW(DMA_CSELR_CHANNEL_FIELD, bits(0, 3)),
      // Cortex-M4 SCB: AIRCR key and priority grouping, CPACR CP10/CP11
      ROW(SCB_AIRCR_VECTKEY_Msk, bits(16, 31)),
      ROW(SCB_AIRCR_VECTKEY_VALUE, 0x05FA),
      ROW(SCB_AIRCR_PRIGROUP_Msk, bits(8, 10)),
      ROW(SCB_CPACR_CP10_CP11_FULL, bits(20, 23)),
      ROW(__NVIC_PRIO_BITS, 4),
  };
  // EXPECT rather than ASSERT lets the loop continue after a mismatch, so one run lists all the
  // wrong rows.
  for (const Field& f : fields) {
    // The streamed text is produced only on failure. std::hex stays in force for the rest of the
    // message, so both values print in hexadecimal after their 0x prefix.
    EXPECT_EQ(f.header, f.manual) << f.name << " is 0x" << std::hex << f.header << " in Drivers/Inc, 0x"
                                  << f.manual << " in the reference manual";
  }
}

// The other platform tests reach registers through structures in host memory, where a misplaced
// member or a wrong base address would still read back what was written. On the device it would
// address another register, so the layout is checked here on its own.
TEST(RegisterMap, PeripheralsAndRegistersSitAtTheManualsAddresses) {
  // Base addresses come first, then the offset of each listed member in its structure. A reserved
  // gap of the wrong size shifts the members behind it, so a row after a gap checks the gap too:
  // CIER at 0x18 fixes the space following PLLCFGR at 0x0C. Array lengths are covered in the same
  // way: AFR starts at 0x20 and BRR at 0x28, which leaves room for exactly two 32-bit words.
  const Field places[] = {
      ROW(RCC_BASE, 0x40021000),
      ROW(FLASH_R_BASE, 0x40022000),
      ROW(PWR_BASE, 0x40007000),
      ROW(SYSCFG_BASE, 0x40010000),
      ROW(EXTI_BASE, 0x40010400),
      ROW(SPI1_BASE, 0x40013000),
      ROW(USART2_BASE, 0x40004400),
      ROW(DMA1_BASE, 0x40020000),
      ROW(DMA2_BASE, 0x40020400),
      ROW(GPIOA_BASE, 0x48000000),
      ROW(GPIOB_BASE, 0x48000400),
      ROW(GPIOC_BASE, 0x48000800),
      ROW(SysTick_BASE, 0xE000E010),
      ROW(NVIC_BASE, 0xE000E100),
      ROW(SCB_BASE, 0xE000ED00),
      ROW(offsetof(RCC_TypeDef, CR), 0x00),
      ROW(offsetof(RCC_TypeDef, CFGR), 0x08),
      ROW(offsetof(RCC_TypeDef, PLLCFGR), 0x0C),
      ROW(offsetof(RCC_TypeDef, CIER), 0x18),
      ROW(offsetof(RCC_TypeDef, APB1RSTR1), 0x38),
      ROW(offsetof(RCC_TypeDef, APB2RSTR), 0x40),
      ROW(offsetof(RCC_TypeDef, AHB1ENR), 0x48),
      ROW(offsetof(RCC_TypeDef, AHB2ENR), 0x4C),
      ROW(offsetof(RCC_TypeDef, APB1ENR1), 0x58),
      ROW(offsetof(RCC_TypeDef, APB2ENR), 0x60),
      ROW(offsetof(RCC_TypeDef, CCIPR), 0x88),
      ROW(offsetof(RCC_TypeDef, BDCR), 0x90),
      ROW(offsetof(RCC_TypeDef, CSR), 0x94),
      ROW(offsetof(FLASH_TypeDef, ACR), 0x00),
      ROW(offsetof(PWR_TypeDef, CR1), 0x00),
      ROW(offsetof(PWR_TypeDef, SR2), 0x14),
      ROW(offsetof(GPIO_TypeDef, MODER), 0x00),
      ROW(offsetof(GPIO_TypeDef, OTYPER), 0x04),
      ROW(offsetof(GPIO_TypeDef, OSPEEDR), 0x08),
      ROW(offsetof(GPIO_TypeDef, PUPDR), 0x0C),
      ROW(offsetof(GPIO_TypeDef, IDR), 0x10),
      ROW(offsetof(GPIO_TypeDef, ODR), 0x14),
      ROW(offsetof(GPIO_TypeDef, BSRR), 0x18),
      ROW(offsetof(GPIO_TypeDef, AFR), 0x20),
      ROW(offsetof(GPIO_TypeDef, BRR), 0x28),
      ROW(offsetof(SYSCFG_TypeDef, EXTICR), 0x08),
      ROW(offsetof(EXTI_TypeDef, IMR1), 0x00),
      ROW(offsetof(EXTI_TypeDef, RTSR1), 0x08),
      ROW(offsetof(EXTI_TypeDef, FTSR1), 0x0C),
      ROW(offsetof(EXTI_TypeDef, PR1), 0x14),
      ROW(offsetof(SPI_TypeDef, CR1), 0x00),
      ROW(offsetof(SPI_TypeDef, CR2), 0x04),
      ROW(offsetof(SPI_TypeDef, SR), 0x08),
      ROW(offsetof(SPI_TypeDef, DR), 0x0C),
      ROW(offsetof(USART_TypeDef, CR1), 0x00),
      ROW(offsetof(USART_TypeDef, CR2), 0x04),
      ROW(offsetof(USART_TypeDef, CR3), 0x08),
      ROW(offsetof(USART_TypeDef, BRR), 0x0C),
      ROW(offsetof(USART_TypeDef, ISR), 0x1C),
      ROW(offsetof(USART_TypeDef, TDR), 0x28),
      ROW(offsetof(SysTick_Type, CTRL), 0x00),
      ROW(offsetof(SysTick_Type, LOAD), 0x04),
      ROW(offsetof(SysTick_Type, VAL), 0x08),
      ROW(offsetof(NVIC_Type, ISPR), 0x100),
      ROW(offsetof(NVIC_Type, ICPR), 0x180),
      ROW(offsetof(NVIC_Type, IP), 0x300),
      ROW(offsetof(NVIC_Type, STIR), 0xE00),
      ROW(offsetof(SCB_Type, ICSR), 0x04),
      ROW(offsetof(SCB_Type, VTOR), 0x08),
      ROW(offsetof(SCB_Type, AIRCR), 0x0C),
      ROW(offsetof(SCB_Type, CPACR), 0x88),
  };
  // Reuses the Field comparison; here both columns hold an address or a byte offset instead of a
  // mask.
  for (const Field& f : places) {
    EXPECT_EQ(f.header, f.manual) << f.name << " is 0x" << std::hex << f.header << " in Drivers/Inc, 0x"
                                  << f.manual << " in the reference manual";
  }
}

#undef ROW

}  // namespace
