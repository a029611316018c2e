// SPI1 brought up as a master with 8-bit frames but the RX FIFO threshold left at its reset value
// (CR2 FRXTH clear: RXNE waits for 16 bits). One byte is sent, and the wait for its reply polls
// RXNE, which the one 8-bit frame in the RX FIFO never sets. Nothing else is running: no SysTick,
// no interrupt, no console.
#include <cstdint>

#include "target_image.hpp"

namespace {
constexpr std::uint32_t kRccApb2Enr = 0x40021060;
constexpr std::uint32_t kRccApb2EnrSpi1 = 1u << 12;
constexpr std::uint32_t kSpi1 = 0x40013000;
constexpr std::uint32_t kSpiCr1 = kSpi1 + 0x00;
constexpr std::uint32_t kSpiCr2 = kSpi1 + 0x04;
constexpr std::uint32_t kSpiSr = kSpi1 + 0x08;
constexpr std::uint32_t kSpiDr = kSpi1 + 0x0C;
constexpr std::uint32_t kSpiCr1Mstr = 1u << 2;
constexpr std::uint32_t kSpiCr1BrDiv16 = 3u << 3;
constexpr std::uint32_t kSpiCr1Spe = 1u << 6;
constexpr std::uint32_t kSpiCr1Ssi = 1u << 8;
constexpr std::uint32_t kSpiCr1Ssm = 1u << 9;
constexpr std::uint32_t kSpiCr2Ds8Bit = 7u << 8;  // FRXTH (bit 12) left clear: the defect
constexpr std::uint32_t kSpiSrRxne = 1u << 0;

// The byte exchange the report must name.
__attribute__((noinline)) std::uint8_t spi_exchange(std::uint8_t byte) {
  *reinterpret_cast<volatile std::uint8_t*>(kSpiDr) = byte;
  while ((target::reg(kSpiSr) & kSpiSrRxne) == 0) {
  }
  return *reinterpret_cast<volatile std::uint8_t*>(kSpiDr);
}
}  // namespace

extern "C" int main() {
  target::reg(kRccApb2Enr) |= kRccApb2EnrSpi1;
  target::reg(kSpiCr2) = kSpiCr2Ds8Bit;
  target::reg(kSpiCr1) = kSpiCr1Mstr | kSpiCr1BrDiv16 | kSpiCr1Ssm | kSpiCr1Ssi | kSpiCr1Spe;
  const std::uint8_t reply = spi_exchange(0xFF);
  target::console_init();
  target::console_put(reply == 0 ? "reply 0\r\n" : "reply\r\n");
  for (;;) {
  }
}
