// A receiver that faults on the first packet from pipe 1: it listens on channel 60 at 250 kbit/s
// with pipes 0 and 1 (32-byte payloads, 1-byte CRC), drops what pipe 0 brings and runs into an
// undefined instruction when pipe 1 brings something. A sweep whose points differ in the pipes
// they use sees some points fault and others run to their end.
#include <cstdint>

#include "target_image.hpp"

namespace {

using target::kRccAhb2Enr;
using target::kRccAhb2EnrGpioa;
using target::kRccApb2Enr;
using target::kRccApb2EnrSpi1;
using target::kSpi1Cr1;
using target::kSpi1Cr2;
using target::kSpi1Dr;
using target::kSpi1Sr;
using target::kSpiCr1BrDiv4;
using target::kSpiCr1Mstr;
using target::kSpiCr1Spe;
using target::kSpiCr1Ssi;
using target::kSpiCr1Ssm;
using target::kSpiCr2Ds8Bit;
using target::kSpiCr2Frxth;
using target::kSpiSrRxne;
using target::kSpiSrTxe;
using target::reg;

constexpr std::uint32_t kGpioaModer = 0x48000000;
constexpr std::uint32_t kGpioaAfrl = 0x48000020;
constexpr std::uint32_t kGpioaBsrr = 0x48000018;
constexpr std::uint32_t kCsn = 1u << 4;
constexpr std::uint32_t kCe = 1u << 8;

constexpr std::uint8_t kWriteRegister = 0x20;
constexpr std::uint8_t kConfig = 0x00;  // EN_CRC | PWR_UP | PRIM_RX: 0x0B
constexpr std::uint8_t kRfChannel = 0x05;
constexpr std::uint8_t kRfSetup = 0x06;  // RF_DR_LOW: 250 kbit/s
constexpr std::uint8_t kStatus = 0x07;
constexpr std::uint8_t kRxPwP0 = 0x11;
constexpr std::uint8_t kRxPwP1 = 0x12;
constexpr std::uint8_t kFifoStatus = 0x17;
constexpr std::uint8_t kFlushRx = 0xE2;
constexpr std::uint8_t kNop = 0xFF;

void spi_init() {
  reg(kRccAhb2Enr) |= kRccAhb2EnrGpioa;
  reg(kRccApb2Enr) |= kRccApb2EnrSpi1;
  // PA4 and PA8 outputs (CSN high, CE low), PA5-PA7 alternate function 5 (SPI1).
  reg(kGpioaBsrr) = kCsn | (kCe << 16);
  reg(kGpioaModer) = (reg(kGpioaModer) & ~0x3FF00u) | 0x1A900u;
  reg(kGpioaAfrl) = (reg(kGpioaAfrl) & ~0xFFF00000u) | 0x55500000u;
  reg(kSpi1Cr2) = kSpiCr2Ds8Bit | kSpiCr2Frxth;
  reg(kSpi1Cr1) = kSpiCr1Mstr | kSpiCr1BrDiv4 | kSpiCr1Ssm | kSpiCr1Ssi | kSpiCr1Spe;
}

std::uint8_t transfer(std::uint8_t out) {
  while ((reg(kSpi1Sr) & kSpiSrTxe) == 0) {
  }
  *reinterpret_cast<volatile std::uint8_t*>(kSpi1Dr) = out;
  while ((reg(kSpi1Sr) & kSpiSrRxne) == 0) {
  }
  return *reinterpret_cast<volatile std::uint8_t*>(kSpi1Dr);
}

std::uint8_t command(std::uint8_t first, std::uint8_t second) {
  reg(kGpioaBsrr) = kCsn << 16;
  transfer(first);
  const std::uint8_t value = transfer(second);
  reg(kGpioaBsrr) = kCsn;
  return value;
}

void flush_rx() {
  reg(kGpioaBsrr) = kCsn << 16;
  transfer(kFlushRx);
  reg(kGpioaBsrr) = kCsn;
}

}  // namespace

extern "C" int main() {
  target::console_init();
  spi_init();
  command(kWriteRegister | kRfChannel, 60);
  command(kWriteRegister | kRfSetup, 0x26);
  command(kWriteRegister | kRxPwP0, 32);
  command(kWriteRegister | kRxPwP1, 32);
  command(kWriteRegister | kConfig, 0x0B);
  reg(kGpioaBsrr) = kCe;
  target::console_put("listening\r\n");
  for (;;) {
    if ((command(kFifoStatus, kNop) & 1u) != 0) continue;  // RX_EMPTY
    const unsigned pipe = (command(kStatus, kNop) >> 1) & 7u;
    if (pipe == 1) __builtin_trap();
    flush_rx();
    command(kWriteRegister | kStatus, 0x40);  // clear RX_DR
  }
}
