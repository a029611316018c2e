// SPI1 brought up as a master with 8-bit frames but the RX FIFO threshold left at its reset value
// (CR2 FRXTH clear: RXNE waits for 16 bits). One byte is sent, and the wait for its reply polls
// RXNE, which the one 8-bit frame in the RX FIFO never sets. Nothing else is running: no SysTick,
// no interrupt, no console.
#include <cstdint>

#include "target_image.hpp"

namespace {
// The byte exchange the report must name.
__attribute__((noinline)) std::uint8_t spi_exchange(std::uint8_t byte) {
  *reinterpret_cast<volatile std::uint8_t*>(target::kSpi1Dr) = byte;
  while ((target::reg(target::kSpi1Sr) & target::kSpiSrRxne) == 0) {
  }
  return *reinterpret_cast<volatile std::uint8_t*>(target::kSpi1Dr);
}
}  // namespace

extern "C" int main() {
  target::reg(target::kRccApb2Enr) |= target::kRccApb2EnrSpi1;
  target::reg(target::kSpi1Cr2) = target::kSpiCr2Ds8Bit;  // FRXTH left clear: the defect
  target::reg(target::kSpi1Cr1) = target::kSpiCr1Mstr | target::kSpiCr1BrDiv16 | target::kSpiCr1Ssm |
                                  target::kSpiCr1Ssi | target::kSpiCr1Spe;
  const std::uint8_t reply = spi_exchange(0xFF);
  target::console_init();
  target::console_put(reply == 0 ? "reply 0\r\n" : "reply\r\n");
  for (;;) {
  }
}
