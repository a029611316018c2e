// FLASH interface registers (RM0351 chapter 3.7): the access control register with the wait
// states the clock tree must respect. Programming, erasing and option bytes are not modelled: the
// image runs from a read-only flash, so writes to their registers are reported.
#pragma once

#include <cstdint>
#include <functional>

#include "corvane/sim/models/peripheral_row.hpp"

namespace corvane::sim {

class FlashInterface final : public PeripheralModel {
 public:
  enum : std::uint32_t {
    kAcr = 0x00,
    kPdkeyr = 0x04,
    kKeyr = 0x08,
    kOptkeyr = 0x0C,
    kSr = 0x10,
    kCr = 0x14,
    kEccr = 0x18,
    kOptr = 0x20,
    kPcrop1sr = 0x24,
    kPcrop1er = 0x28,
    kWrp1ar = 0x2C,
    kWrp1br = 0x30,
    kPcrop2sr = 0x44,
    kPcrop2er = 0x48,
    kWrp2ar = 0x4C,
    kWrp2br = 0x50,
  };

  // ACR fields.
  static constexpr std::uint32_t kAcrLatency = 0x7u;  // wait states, 0 to 4
  static constexpr std::uint32_t kAcrPrften = 1u << 8;
  static constexpr std::uint32_t kAcrIcen = 1u << 9;
  static constexpr std::uint32_t kAcrDcen = 1u << 10;
  static constexpr std::uint32_t kAcrIcrst = 1u << 11;
  static constexpr std::uint32_t kAcrDcrst = 1u << 12;
  static constexpr std::uint32_t kAcrRunPd = 1u << 13;
  static constexpr std::uint32_t kAcrSleepPd = 1u << 14;
  static constexpr unsigned kMaxLatency = 4;

  // SR flags, each cleared by writing 1.
  static constexpr std::uint32_t kSrEop = 1u << 0;
  static constexpr std::uint32_t kSrOperr = 1u << 1;
  static constexpr std::uint32_t kSrProgerr = 1u << 3;
  static constexpr std::uint32_t kSrWrperr = 1u << 4;
  static constexpr std::uint32_t kSrPgaerr = 1u << 5;
  static constexpr std::uint32_t kSrSizerr = 1u << 6;
  static constexpr std::uint32_t kSrPgserr = 1u << 7;
  static constexpr std::uint32_t kSrMiserr = 1u << 8;
  static constexpr std::uint32_t kSrFasterr = 1u << 9;
  static constexpr std::uint32_t kSrRderr = 1u << 14;
  static constexpr std::uint32_t kSrOptverr = 1u << 15;

  // CR locks.
  static constexpr std::uint32_t kCrOptlock = 1u << 30;
  static constexpr std::uint32_t kCrLock = 1u << 31;

  FlashInterface(const PeripheralRow& row, const ModelWiring& wiring);

  // Called after every change of the LATENCY field.
  void on_latency_change(std::function<void()> callback) { latency_changed_ = std::move(callback); }

  unsigned latency() const { return stored(kAcr) & kAcrLatency; }

 private:
  void write_register(std::uint32_t reg, std::uint32_t value, std::uint32_t lanes, unsigned size) override;

  std::function<void()> latency_changed_;
};

}  // namespace corvane::sim
