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
  static constexpr std::uint32_t kCr1Lpms = 0x7u;    // low-power mode selection
  static constexpr std::uint32_t kCr1Dbp = 1u << 8;  // backup domain write access
  static constexpr unsigned kCr1VosShift = 9;
  static constexpr std::uint32_t kCr1Vos = 0x3u << kCr1VosShift;  // regulator range: 1 or 2
  static constexpr std::uint32_t kCr1Lpr = 1u << 14;              // low-power run
  static constexpr std::uint32_t kCr1Reset = 1u << kCr1VosShift;  // range 1

  // CR2 fields.
  static constexpr std::uint32_t kCr2Pvde = 1u << 0;
  static constexpr std::uint32_t kCr2Pls = 0x7u << 1;
  static constexpr std::uint32_t kCr2Pvme = 0xFu << 4;  // PVME1 to PVME4
  static constexpr std::uint32_t kCr2Iosv = 1u << 9;
  static constexpr std::uint32_t kCr2Usv = 1u << 10;

  // CR3 fields.
  static constexpr std::uint32_t kCr3Ewup = 0x1Fu;  // EWUP1 to EWUP5
  static constexpr std::uint32_t kCr3Rrs = 1u << 8;
  static constexpr std::uint32_t kCr3Apc = 1u << 10;
  static constexpr std::uint32_t kCr3Eiwul = 1u << 15;

  // CR4 fields.
  static constexpr std::uint32_t kCr4Wp = 0x1Fu;  // WP1 to WP5
  static constexpr std::uint32_t kCr4Vbe = 1u << 8;
  static constexpr std::uint32_t kCr4Vbrs = 1u << 9;

  // SCR fields: clear the wake-up and standby flags.
  static constexpr std::uint32_t kScrCwuf = 0x1Fu;
  static constexpr std::uint32_t kScrCsbf = 1u << 8;

  static constexpr std::uint32_t kPortPins = 0xFFFF;  // PUCRx, PDCRx: one bit per pin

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
