// A receiver whose payload read trusts the chip: it takes the width the chip reports for the pipe
// (any value 0-255 from a chip gone wrong) and reads that many bytes into a 32-byte buffer, the last
// object of .bss. A garbage chip makes it write past the end of .bss into the heap reservation.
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

constexpr std::uint8_t kReadStatus = 0x07;      // R_REGISTER STATUS
constexpr std::uint8_t kReadFifoStatus = 0x17;  // R_REGISTER FIFO_STATUS
constexpr std::uint8_t kReadRxPwP0 = 0x11;      // R_REGISTER RX_PW_P0 (+ pipe)
constexpr std::uint8_t kReadPayload = 0x61;     // R_RX_PAYLOAD
constexpr std::uint8_t kNop = 0xFF;

std::uint8_t payload[32];

void spi_init() {
  reg(kRccAhb2Enr) |= kRccAhb2EnrGpioa;
  reg(kRccApb2Enr) |= kRccApb2EnrSpi1;
  // PA4 output (CSN, high), PA5-PA7 alternate function 5 (SPI1).
  reg(kGpioaBsrr) = kCsn;
  reg(kGpioaModer) = (reg(kGpioaModer) & ~0xFF00u) | 0xA900u;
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

std::uint8_t read_register(std::uint8_t command) {
  reg(kGpioaBsrr) = kCsn << 16;
  transfer(command);
  const std::uint8_t value = transfer(kNop);
  reg(kGpioaBsrr) = kCsn;
  return value;
}

// The defect: no bound on `width`.
[[gnu::noinline]] void read_payload(std::uint8_t* into, unsigned width) {
  reg(kGpioaBsrr) = kCsn << 16;
  transfer(kReadPayload);
  for (unsigned i = 0; i < width; ++i) into[i] = transfer(kNop);
  reg(kGpioaBsrr) = kCsn;
}

void put_decimal(unsigned value) {
  char digits[4] = {};
  int i = 3;
  do {
    digits[--i] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  target::console_put(&digits[i]);
}

void put_hex(const std::uint8_t* bytes, unsigned count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (unsigned i = 0; i < count; ++i) {
    const char pair[3] = {kDigits[bytes[i] >> 4], kDigits[bytes[i] & 0xF], '\0'};
    target::console_put(pair);
  }
}

}  // namespace

extern "C" int main() {
  target::console_init();
  spi_init();
  target::console_put("The transceiver nRF24L01 is on-line.\r\n");
  for (;;) {
    if ((read_register(kReadFifoStatus) & 1u) != 0) {
      target::console_put("Wait for message \n");
      continue;
    }
    unsigned pipe = (read_register(kReadStatus) >> 1) & 7u;
    unsigned width = 0;
    if (pipe > 5) {
      pipe = 255;
    } else {
      width = read_register(static_cast<std::uint8_t>(kReadRxPwP0 + pipe));
      if (width != 0) read_payload(payload, width);
    }
    target::console_put("Message re\xC3\xA7u sur le data pipe #");
    put_decimal(pipe);
    target::console_put(" de ");
    put_decimal(width);
    target::console_put(" octets:>");
    put_hex(payload, width);
    target::console_put("<\r\n");
  }
}
