// SPI1 set up and used without its clock gate (RCC APB2ENR SPI1EN) opened: every register reads 0,
// so the wait for TXE before the first byte never ends.
#include <cstdint>

#include "target_image.hpp"

namespace {
__attribute__((noinline)) void spi_send(std::uint8_t byte) {
  while ((target::reg(target::kSpi1Sr) & target::kSpiSrTxe) == 0) {
  }
  *reinterpret_cast<volatile std::uint8_t*>(target::kSpi1Dr) = byte;
}
}  // namespace

extern "C" int main() {
  target::reg(target::kSpi1Cr1) = target::kSpiCr1Mstr | target::kSpiCr1Spe | target::kSpiCr1Ssi |
                                  target::kSpiCr1Ssm;  // no RCC enable before: the defect
  spi_send(0xFF);
  for (;;) {
  }
}
