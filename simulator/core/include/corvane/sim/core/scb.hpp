// The System Control Block (0xE000ED00): CPU identification, interrupt control and state (ICSR),
// the vector table offset (VTOR), AIRCR with its write key and the priority grouping, the system
// handler priorities (SHPR1-3) and control (SHCSR), the fault status registers and CPACR.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "corvane/sim/core/nvic.hpp"
#include "corvane/sim/diagnostics.hpp"
#include "corvane/sim/mmio_device.hpp"

namespace corvane::sim {

class Scb final : public MmioDevice {
 public:
  static constexpr std::uint32_t kCpuid = 0x00;
  static constexpr std::uint32_t kIcsr = 0x04;
  static constexpr std::uint32_t kVtor = 0x08;
  static constexpr std::uint32_t kAircr = 0x0C;
  static constexpr std::uint32_t kScr = 0x10;
  static constexpr std::uint32_t kCcr = 0x14;
  static constexpr std::uint32_t kShpr1 = 0x18;
  static constexpr std::uint32_t kShpr3End = 0x24;
  static constexpr std::uint32_t kShcsr = 0x24;
  static constexpr std::uint32_t kCfsr = 0x28;
  static constexpr std::uint32_t kHfsr = 0x2C;
  static constexpr std::uint32_t kDfsr = 0x30;
  static constexpr std::uint32_t kMmfar = 0x34;
  static constexpr std::uint32_t kBfar = 0x38;
  static constexpr std::uint32_t kAfsr = 0x3C;
  static constexpr std::uint32_t kIdFirst = 0x40;  // ID_PFR0 .. ID_ISAR4
  static constexpr std::uint32_t kIdEnd = 0x74;
  static constexpr std::uint32_t kCpacr = 0x88;
  static constexpr std::uint32_t kSize = 0x90;

  static constexpr std::uint32_t kCpuidCortexM4r0p1 = 0x410FC241;
  static constexpr std::uint32_t kAircrVectKey = 0x05FA;
  static constexpr std::uint32_t kAircrVectKeyStat = 0xFA05;
  static constexpr std::uint32_t kAircrSysResetReq = 1u << 2;
  static constexpr std::uint32_t kIcsrNmiPendSet = 1u << 31;
  static constexpr std::uint32_t kIcsrPendSvSet = 1u << 28;
  static constexpr std::uint32_t kIcsrPendSvClr = 1u << 27;
  static constexpr std::uint32_t kIcsrPendStSet = 1u << 26;
  static constexpr std::uint32_t kIcsrPendStClr = 1u << 25;
  static constexpr std::uint32_t kIcsrIsrPending = 1u << 22;
  static constexpr std::uint32_t kIcsrRetToBase = 1u << 11;
  static constexpr std::uint32_t kVtorMask = 0xFFFFFF80;
  static constexpr std::uint32_t kCcrReset = 0x00000200;   // STKALIGN: 8-byte aligned exception frames
  static constexpr std::uint32_t kCpacrMask = 0x00F00000;  // CP10 and CP11 access fields

  Scb(Nvic& nvic, Diagnostics& diagnostics);

  std::string_view name() const override { return "SCB"; }
  void reset() override;
  std::uint32_t read(std::uint32_t offset, unsigned size) override;
  void write(std::uint32_t offset, std::uint32_t value, unsigned size) override;

  std::uint32_t vtor() const { return vtor_; }
  std::uint32_t cpacr() const { return cpacr_; }
  // Called when the firmware writes SYSRESETREQ with the key.
  void on_reset_request(std::function<void()> callback) { reset_request_ = std::move(callback); }

 private:
  std::uint32_t read_word(std::uint32_t offset);
  void write_word(std::uint32_t offset, std::uint32_t value);

  Nvic& nvic_;
  Diagnostics& diagnostics_;
  std::uint32_t vtor_ = 0;
  std::uint32_t scr_ = 0;
  std::uint32_t ccr_ = kCcrReset;
  std::uint32_t shcsr_ = 0;
  std::uint32_t cpacr_ = 0;
  std::function<void()> reset_request_;
};

}  // namespace corvane::sim
