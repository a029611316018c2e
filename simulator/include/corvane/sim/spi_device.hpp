// A device on the SPI bus, seen exactly as a real one sees the wires: chip-select edges and one
// full-duplex 8-bit frame at a time. The SPI master model drives it; the radio chip implements it.
#pragma once

#include <cstdint>

namespace corvane::sim {

class SpiDevice {
 public:
  virtual ~SpiDevice() = default;

  // CSN falling edge (selected = true) and rising edge (selected = false).
  virtual void chip_select(bool selected) = 0;
  // One frame: the byte shifted in on MOSI, and the byte the device shifts out on MISO.
  // Called only for frames actually clocked; whether the device listens depends on its CSN.
  virtual std::uint8_t exchange(std::uint8_t mosi) = 0;
};

// What MISO carries when no chip is fitted: a floating line held by a pull resistor.
class AbsentSpiDevice final : public SpiDevice {
 public:
  explicit AbsentSpiDevice(bool miso_high) : value_(miso_high ? 0xFF : 0x00) {}
  void chip_select(bool) override {}
  std::uint8_t exchange(std::uint8_t) override { return value_; }

 private:
  std::uint8_t value_;
};

}  // namespace corvane::sim
