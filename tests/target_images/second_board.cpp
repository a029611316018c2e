// The image of the second test board: the radio's chip select on PB6, the console on USART1 (TX
// PA9) at 57600 bit/s. It reads the radio's STATUS register over SPI1 and prints "STATUS 0E" (or
// whatever the chip answered) on USART1.
#include <cstdint>
#include <initializer_list>

#include "target_image.hpp"

namespace {

using target::kRccAhb2Enr;
using target::kRccAhb2EnrGpiob;
using target::kRccApb2Enr;
using target::kRccApb2EnrSpi1;
using target::kRccApb2EnrUsart1;
using target::kSpi1Cr1;
using target::kSpi1Cr2;
using target::kSpi1Dr;
using target::kSpi1Sr;
using target::kSpiCr1BrDiv16;
using target::kSpiCr1Mstr;
using target::kSpiCr1Spe;
using target::kSpiCr1Ssi;
using target::kSpiCr1Ssm;
using target::kSpiCr2Ds8Bit;
using target::kSpiCr2Frxth;
using target::kSpiSrRxne;
using target::kSpiSrTxe;
using target::reg;

constexpr std::uint32_t kGpiobModer = 0x48000400;
constexpr std::uint32_t kGpiobBsrr = 0x48000418;
constexpr unsigned kCsnPin = 6;

constexpr std::uint32_t kUsart1 = 0x40013800;
constexpr std::uint32_t kUsartCr1 = kUsart1 + 0x00;
constexpr std::uint32_t kUsartBrr = kUsart1 + 0x0C;
constexpr std::uint32_t kUsartIsr = kUsart1 + 0x1C;
constexpr std::uint32_t kUsartTdr = kUsart1 + 0x28;

constexpr std::uint8_t kReadStatus = 0x07;  // R_REGISTER STATUS
constexpr std::uint8_t kNop = 0xFF;

std::uint8_t exchange(std::uint8_t out) {
  while ((reg(kSpi1Sr) & kSpiSrTxe) == 0) {
  }
  *reinterpret_cast<volatile std::uint8_t*>(kSpi1Dr) = out;
  while ((reg(kSpi1Sr) & kSpiSrRxne) == 0) {
  }
  return *reinterpret_cast<volatile std::uint8_t*>(kSpi1Dr);
}

void put(char c) {
  while ((reg(kUsartIsr) & target::kUsartIsrTxe) == 0) {
  }
  reg(kUsartTdr) = static_cast<std::uint8_t>(c);
}

}  // namespace

extern "C" int main() {
  reg(kRccAhb2Enr) |= kRccAhb2EnrGpiob;
  reg(kRccApb2Enr) |= kRccApb2EnrSpi1 | kRccApb2EnrUsart1;
  reg(kGpiobBsrr) = 1u << kCsnPin;  // CSN high before the pin becomes an output
  reg(kGpiobModer) = (reg(kGpiobModer) & ~(3u << (2 * kCsnPin))) | (1u << (2 * kCsnPin));
  reg(kSpi1Cr2) = kSpiCr2Ds8Bit | kSpiCr2Frxth;
  reg(kSpi1Cr1) = kSpiCr1Mstr | kSpiCr1BrDiv16 | kSpiCr1Ssm | kSpiCr1Ssi;
  reg(kSpi1Cr1) |= kSpiCr1Spe;

  reg(kGpiobBsrr) = 1u << (kCsnPin + 16);
  exchange(kReadStatus);
  const std::uint8_t status = exchange(kNop);
  reg(kGpiobBsrr) = 1u << kCsnPin;

  reg(kUsartBrr) = 69;  // 4 MHz / 57600, rounded
  reg(kUsartCr1) = target::kUsartCr1Ue | target::kUsartCr1Te;
  constexpr char kDigits[] = "0123456789ABCDEF";
  for (const char c :
       {'S', 'T', 'A', 'T', 'U', 'S', ' ', kDigits[status >> 4], kDigits[status & 0xF], '\r', '\n'})
    put(c);
  while ((reg(kUsartIsr) & target::kUsartIsrTc) == 0) {
  }
  for (;;) {
  }
}
