// Register addresses the target images touch, and a tiny console on USART2 (4 MHz MSI clock,
// 115200 8N1) so that an image can report what it saw.
#pragma once

#include <cstdint>

namespace target {

inline volatile std::uint32_t& reg(std::uint32_t address) {
  return *reinterpret_cast<volatile std::uint32_t*>(address);
}

inline constexpr std::uint32_t kRccApb1Enr1 = 0x40021058;
inline constexpr std::uint32_t kRccApb1Enr1Usart2 = 1u << 17;
inline constexpr std::uint32_t kUsart2 = 0x40004400;
inline constexpr std::uint32_t kUsartCr1 = kUsart2 + 0x00;
inline constexpr std::uint32_t kUsartBrr = kUsart2 + 0x0C;
inline constexpr std::uint32_t kUsartIsr = kUsart2 + 0x1C;
inline constexpr std::uint32_t kUsartTdr = kUsart2 + 0x28;
inline constexpr std::uint32_t kUsartCr1Ue = 1u << 0;
inline constexpr std::uint32_t kUsartCr1Te = 1u << 3;
inline constexpr std::uint32_t kUsartIsrTxe = 1u << 7;
inline constexpr std::uint32_t kUsartIsrTc = 1u << 6;

inline constexpr std::uint32_t kNvicIser0 = 0xE000E100;
inline constexpr std::uint32_t kNvicIser1 = 0xE000E104;
inline constexpr std::uint32_t kNvicIspr0 = 0xE000E200;
inline constexpr std::uint32_t kNvicIspr1 = 0xE000E204;
inline constexpr std::uint32_t kScbIcsr = 0xE000ED04;
inline constexpr std::uint32_t kScbIcsrPendSvSet = 1u << 28;
inline constexpr std::uint32_t kSysTickCtrl = 0xE000E010;
inline constexpr std::uint32_t kSysTickLoad = 0xE000E014;
inline constexpr std::uint32_t kSysTickVal = 0xE000E018;

inline void console_init() {
  reg(kRccApb1Enr1) |= kRccApb1Enr1Usart2;
  reg(kUsartBrr) = 35;  // 4 MHz / 115200, rounded
  reg(kUsartCr1) = kUsartCr1Ue | kUsartCr1Te;
}

inline void console_put(const char* text) {
  for (; *text != '\0'; ++text) {
    while ((reg(kUsartIsr) & kUsartIsrTxe) == 0) {
    }
    reg(kUsartTdr) = static_cast<std::uint8_t>(*text);
  }
  while ((reg(kUsartIsr) & kUsartIsrTc) == 0) {
  }
}

inline constexpr std::uint32_t kScbVtor = 0xE000ED08;
inline constexpr std::uint32_t kScbCpacr = 0xE000ED88;
inline constexpr std::uint32_t kScbCpacrFpuFullAccess = 0xFu << 20;  // CP10 and CP11

// What a start-up does before any FP instruction: without it the first one is a NOCP UsageFault.
inline void fpu_on() {
  reg(kScbCpacr) = reg(kScbCpacr) | kScbCpacrFpuFullAccess;
  asm volatile("dsb\n isb" ::: "memory");
}

// SysTick on the core clock (4 MHz from reset), its interrupt every millisecond.
inline void start_millisecond_tick() {
  reg(kSysTickLoad) = 3999;
  reg(kSysTickVal) = 0;
  reg(kSysTickCtrl) = 0x7;  // CLKSOURCE | TICKINT | ENABLE
}

// SPI1 and the clock gates the images that drive it open (RM0351 sections 6.4 and 40.6).
inline constexpr std::uint32_t kRccAhb2Enr = 0x4002104C;
inline constexpr std::uint32_t kRccAhb2EnrGpioa = 1u << 0;
inline constexpr std::uint32_t kRccAhb2EnrGpiob = 1u << 1;
inline constexpr std::uint32_t kRccApb2Enr = 0x40021060;
inline constexpr std::uint32_t kRccApb2EnrSpi1 = 1u << 12;
inline constexpr std::uint32_t kRccApb2EnrUsart1 = 1u << 14;
inline constexpr std::uint32_t kSpi1Cr1 = 0x40013000;
inline constexpr std::uint32_t kSpi1Cr2 = 0x40013004;
inline constexpr std::uint32_t kSpi1Sr = 0x40013008;
inline constexpr std::uint32_t kSpi1Dr = 0x4001300C;
inline constexpr std::uint32_t kSpiCr1Mstr = 1u << 2;
inline constexpr std::uint32_t kSpiCr1BrDiv4 = 1u << 3;
inline constexpr std::uint32_t kSpiCr1BrDiv16 = 3u << 3;
inline constexpr std::uint32_t kSpiCr1Spe = 1u << 6;
inline constexpr std::uint32_t kSpiCr1Ssi = 1u << 8;
inline constexpr std::uint32_t kSpiCr1Ssm = 1u << 9;
inline constexpr std::uint32_t kSpiCr2Ds8Bit = 7u << 8;
inline constexpr std::uint32_t kSpiCr2Frxth = 1u << 12;
inline constexpr std::uint32_t kSpiSrRxne = 1u << 0;
inline constexpr std::uint32_t kSpiSrTxe = 1u << 1;

}  // namespace target
