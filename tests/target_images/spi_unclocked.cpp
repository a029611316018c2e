// SPI1 set up and used without its clock gate (RCC APB2ENR SPI1EN) opened: every register reads 0,
// so the wait for TXE before the first byte never ends.
#include <cstdint>

#include "target_image.hpp"

namespace {
constexpr std::uint32_t kSpi1 = 0x40013000;
constexpr std::uint32_t kSpiCr1 = kSpi1 + 0x00;
constexpr std::uint32_t kSpiSr = kSpi1 + 0x08;
constexpr std::uint32_t kSpiDr = kSpi1 + 0x0C;
constexpr std::uint32_t kSpiCr1Master = (1u << 2) | (1u << 6) | (1u << 8) | (1u << 9);  // MSTR SPE SSI SSM
constexpr std::uint32_t kSpiSrTxe = 1u << 1;

__attribute__((noinline)) void spi_send(std::uint8_t byte) {
  while ((target::reg(kSpiSr) & kSpiSrTxe) == 0) {
  }
  *reinterpret_cast<volatile std::uint8_t*>(kSpiDr) = byte;
}
}  // namespace

extern "C" int main() {
  target::reg(kSpiCr1) = kSpiCr1Master;  // no RCC enable before: the defect
  spi_send(0xFF);
  for (;;) {
  }
}
