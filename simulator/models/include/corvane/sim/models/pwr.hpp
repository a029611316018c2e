// PWR, the power controller (RM0351 chapter 5): the regulator voltage range that limits the
// system clock. The regulator reaches a new range at once (VOSF in SR2 stays 0). Writes take effect
// only while the PWR interface clock (RCC APB1ENR1 PWREN) runs.
#pragma once

#include <cstdint>
#include <functional>

#include "corvane/sim/models/peripheral_row.hpp"

namespace corvane::sim {

class Pwr final : public PeripheralModel {
 public:
  enum : std::uint32_t {
    kCr1 = 0x00,
    kCr2 = 0x04,
    kCr3 = 0x08,
    kCr4 = 0x0C,
    kSr1 = 0x10,
    kSr2 = 0x14,
    kScr = 0x18,
    kPucra = 0x20,
    kPdcra = 0x24,
    kPucrb = 0x28,
    kPdcrb = 0x2C,
    kPucrc = 0x30,
    kPdcrc = 0x34,
    kPucrd = 0x38,
    kPdcrd = 0x3C,
    kPucre = 0x40,
    kPdcre = 0x44,
    kPucrf = 0x48,
    kPdcrf = 0x4C,
    kPucrg = 0x50,
    kPdcrg = 0x54,
    kPucrh = 0x58,
    kPdcrh = 0x5C,
  };

  // CR1 fields.
  static constexpr unsigned kCr1VosShift = 9;
  static constexpr std::uint32_t kCr1Vos = 0x3u << kCr1VosShift;  // regulator range: 1 or 2
  static constexpr std::uint32_t kCr1Dbp = 1u << 8;               // backup domain write access

  Pwr(const PeripheralRow& row, const ModelWiring& wiring);

  // Called after every change of the VOS field.
  void on_range_change(std::function<void()> callback) { range_changed_ = std::move(callback); }

  // Regulator range 1 (up to 80 MHz) or 2 (up to 26 MHz); 0 for the reserved codes.
  unsigned voltage_range() const;
  // DBP in CR1: the backup domain (RCC BDCR) may be written.
  bool backup_access() const { return (stored(kCr1) & kCr1Dbp) != 0; }

 private:
  void write_register(std::uint32_t reg, std::uint32_t value, std::uint32_t lanes, unsigned size) override;

  std::function<void()> range_changed_;
};

}  // namespace corvane::sim
