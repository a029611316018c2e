// The System Control Block (0xE000ED00): CPU identification, interrupt control and state (ICSR),
// the vector table offset (VTOR), AIRCR with its write key and the priority grouping, the system
// handler priorities (SHPR1-3) and control (SHCSR), the fault status registers and CPACR.
//
// ICSR, AIRCR and the SHPRs show and change the exception state the NVIC keeps; the other
// registers are plain rows. Faults are reported by the simulator and never recorded in the fault
// status registers, which therefore read 0.
#pragma once

#include <cstdint>
#include <functional>

#include "corvane/sim/core/nvic.hpp"
#include "corvane/sim/diagnostics.hpp"
#include "corvane/sim/peripheral_model.hpp"

namespace corvane::sim {

class Scb final : public PeripheralModel {
 public:
  static constexpr std::uint32_t kCpuid = 0x00;
  static constexpr std::uint32_t kIcsr = 0x04;
  static constexpr std::uint32_t kVtor = 0x08;
  static constexpr std::uint32_t kAircr = 0x0C;
  static constexpr std::uint32_t kScr = 0x10;
  static constexpr std::uint32_t kCcr = 0x14;
  static constexpr std::uint32_t kShpr1 = 0x18;  // priority bytes of exceptions 4 to 7
  static constexpr std::uint32_t kShpr2 = 0x1C;  // 8 to 11
  static constexpr std::uint32_t kShpr3 = 0x20;  // 12 to 15
  static constexpr std::uint32_t kShcsr = 0x24;
  static constexpr std::uint32_t kCfsr = 0x28;
  static constexpr std::uint32_t kHfsr = 0x2C;
  static constexpr std::uint32_t kDfsr = 0x30;
  static constexpr std::uint32_t kMmfar = 0x34;
  static constexpr std::uint32_t kBfar = 0x38;
  static constexpr std::uint32_t kAfsr = 0x3C;
  static constexpr std::uint32_t kIdPfr0 = 0x40;  // ID_PFR0 .. ID_ISAR4, thirteen words
  static constexpr std::uint32_t kIdIsar4 = 0x70;
  static constexpr std::uint32_t kCpacr = 0x88;
  static constexpr std::uint32_t kSize = 0x90;

  static constexpr std::uint32_t kCpuidCortexM4r0p1 = 0x410FC241;

  static constexpr std::uint32_t kIcsrVectActive = 0x1FF;
  static constexpr std::uint32_t kIcsrRetToBase = 1u << 11;
  static constexpr unsigned kIcsrVectPendingShift = 12;
  static constexpr std::uint32_t kIcsrVectPending = 0x1FFu << kIcsrVectPendingShift;
  static constexpr std::uint32_t kIcsrIsrPending = 1u << 22;
  static constexpr std::uint32_t kIcsrPendStClr = 1u << 25;
  static constexpr std::uint32_t kIcsrPendStSet = 1u << 26;
  static constexpr std::uint32_t kIcsrPendSvClr = 1u << 27;
  static constexpr std::uint32_t kIcsrPendSvSet = 1u << 28;
  static constexpr std::uint32_t kIcsrNmiPendSet = 1u << 31;

  static constexpr std::uint32_t kVtorMask = 0xFFFFFF80;

  static constexpr std::uint32_t kAircrSysResetReq = 1u << 2;
  static constexpr unsigned kAircrPrigroupShift = 8;
  static constexpr std::uint32_t kAircrPrigroup = 7u << kAircrPrigroupShift;
  static constexpr unsigned kAircrKeyShift = 16;
  static constexpr std::uint32_t kAircrVectKey = 0x05FA;      // written to the key field
  static constexpr std::uint32_t kAircrVectKeyStat = 0xFA05;  // what the key field reads

  static constexpr std::uint32_t kScrSleepOnExit = 1u << 1;
  static constexpr std::uint32_t kScrSleepDeep = 1u << 2;
  static constexpr std::uint32_t kScrSevOnPend = 1u << 4;
  static constexpr std::uint32_t kScrWritable = kScrSleepOnExit | kScrSleepDeep | kScrSevOnPend;

  static constexpr std::uint32_t kCcrNonBaseThrdEna = 1u << 0;
  static constexpr std::uint32_t kCcrUserSetMPend = 1u << 1;
  static constexpr std::uint32_t kCcrUnalignTrp = 1u << 3;
  static constexpr std::uint32_t kCcrDiv0Trp = 1u << 4;
  static constexpr std::uint32_t kCcrBfhfnmign = 1u << 8;
  static constexpr std::uint32_t kCcrStkAlign = 1u << 9;
  static constexpr std::uint32_t kCcrWritable =
      kCcrNonBaseThrdEna | kCcrUserSetMPend | kCcrUnalignTrp | kCcrDiv0Trp | kCcrBfhfnmign | kCcrStkAlign;
  static constexpr std::uint32_t kCcrReset = kCcrStkAlign;  // 8-byte aligned exception frames

  // SHCSR: the active bits, the pended bits and the enables of the system handlers.
  static constexpr std::uint32_t kShcsrMemFaultAct = 1u << 0;
  static constexpr std::uint32_t kShcsrBusFaultAct = 1u << 1;
  static constexpr std::uint32_t kShcsrUsgFaultAct = 1u << 3;
  static constexpr std::uint32_t kShcsrSvCallAct = 1u << 7;
  static constexpr std::uint32_t kShcsrMonitorAct = 1u << 8;
  static constexpr std::uint32_t kShcsrPendSvAct = 1u << 10;
  static constexpr std::uint32_t kShcsrSysTickAct = 1u << 11;
  static constexpr std::uint32_t kShcsrUsgFaultPended = 1u << 12;
  static constexpr std::uint32_t kShcsrMemFaultPended = 1u << 13;
  static constexpr std::uint32_t kShcsrBusFaultPended = 1u << 14;
  static constexpr std::uint32_t kShcsrSvCallPended = 1u << 15;
  static constexpr std::uint32_t kShcsrMemFaultEna = 1u << 16;
  static constexpr std::uint32_t kShcsrBusFaultEna = 1u << 17;
  static constexpr std::uint32_t kShcsrUsgFaultEna = 1u << 18;
  static constexpr std::uint32_t kShcsrWritable =
      kShcsrMemFaultAct | kShcsrBusFaultAct | kShcsrUsgFaultAct | kShcsrSvCallAct | kShcsrMonitorAct |
      kShcsrPendSvAct | kShcsrSysTickAct | kShcsrUsgFaultPended | kShcsrMemFaultPended |
      kShcsrBusFaultPended | kShcsrSvCallPended | kShcsrMemFaultEna | kShcsrBusFaultEna | kShcsrUsgFaultEna;

  static constexpr std::uint32_t kCpacrCp10 = 0x3u << 20;
  static constexpr std::uint32_t kCpacrCp11 = 0x3u << 22;
  static constexpr std::uint32_t kCpacrMask = kCpacrCp10 | kCpacrCp11;  // the FPU's access fields

  Scb(Nvic& nvic, Diagnostics& diagnostics);

  std::uint32_t vtor() const { return stored(kVtor); }
  std::uint32_t cpacr() const { return stored(kCpacr); }
  // Called when the firmware writes SYSRESETREQ with the key.
  void on_reset_request(std::function<void()> callback) { reset_request_ = std::move(callback); }

 private:
  std::uint32_t read_register(std::uint32_t reg, unsigned size) override;
  void write_register(std::uint32_t reg, std::uint32_t value, std::uint32_t lanes, unsigned size) override;
  std::uint32_t icsr() const;

  Nvic& nvic_;
  std::function<void()> reset_request_;
};

}  // namespace corvane::sim
