// PWR, the power controller (RM0351 chapter 5): the regulator voltage range that limits the
// system clock. The regulator reaches a new range at once (VOSF in SR2 stays 0). Writes take effect
// only while the PWR interface clock (RCC APB1ENR1 PWREN) runs.
#pragma once

#include <cstdint>
#include <functional>

#include "corvane/sim/models/peripheral_model.hpp"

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

  Pwr(Diagnostics& diagnostics, const ClockTree& clocks);

  // Called after every change of the VOS field.
  void on_range_change(std::function<void()> callback) { range_changed_ = std::move(callback); }

  void reset() override;
  // Regulator range 1 (up to 80 MHz) or 2 (up to 26 MHz); 0 for the reserved codes.
  unsigned voltage_range() const;
  // DBP in CR1: the backup domain (RCC BDCR) may be written.
  bool backup_access() const { return (cr1_ & (1u << 8)) != 0; }

 private:
  static constexpr unsigned kPullRegisters = 16;

  std::uint32_t read_register(std::uint32_t reg, unsigned size) override;
  void write_register(std::uint32_t reg, std::uint32_t value, std::uint32_t lanes, unsigned size) override;

  std::function<void()> range_changed_;
  std::uint32_t cr1_ = 0, cr2_ = 0, cr3_ = 0, cr4_ = 0;
  std::uint32_t pull_[kPullRegisters] = {};
};

}  // namespace corvane::sim
