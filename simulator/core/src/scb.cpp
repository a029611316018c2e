#include "corvane/sim/core/scb.hpp"

namespace corvane::sim {
namespace {

constexpr std::uint32_t kAll = 0xFFFF'FFFF;

// ARMv7-M B3.2 with the Cortex-M4's values: CPUID r0p1, the ID registers of a core with an FPU.
// CFSR, HFSR and DFSR clear on a written one (nothing is ever recorded); MMFAR, BFAR and AFSR
// keep what is written.
constexpr RegisterInfo id_row(std::uint32_t offset, std::string_view name, std::uint32_t value) {
  return {.offset = offset, .name = name, .reset = value};
}

constexpr RegisterInfo kRegisters[] = {
    {.offset = Scb::kCpuid, .name = "CPUID", .reset = Scb::kCpuidCortexM4r0p1},
    {.offset = Scb::kIcsr, .name = "ICSR", .hooks = kOnAccess | kWordOnly},
    {.offset = Scb::kVtor, .name = "VTOR", .writable = Scb::kVtorMask},
    {.offset = Scb::kAircr, .name = "AIRCR", .hooks = kOnAccess | kWordOnly},
    {.offset = Scb::kScr, .name = "SCR", .writable = Scb::kScrWritable},
    {.offset = Scb::kCcr, .name = "CCR", .reset = Scb::kCcrReset, .writable = Scb::kCcrWritable},
    {.offset = Scb::kShpr1, .name = "SHPR1", .hooks = kOnAccess},
    {.offset = Scb::kShpr2, .name = "SHPR2", .hooks = kOnAccess},
    {.offset = Scb::kShpr3, .name = "SHPR3", .hooks = kOnAccess},
    {.offset = Scb::kShcsr, .name = "SHCSR", .writable = Scb::kShcsrWritable},
    {.offset = Scb::kCfsr, .name = "CFSR", .write_one_clear = kAll},
    {.offset = Scb::kHfsr, .name = "HFSR", .write_one_clear = kAll},
    {.offset = Scb::kDfsr, .name = "DFSR", .write_one_clear = kAll},
    {.offset = Scb::kMmfar, .name = "MMFAR", .writable = kAll},
    {.offset = Scb::kBfar, .name = "BFAR", .writable = kAll},
    {.offset = Scb::kAfsr, .name = "AFSR", .writable = kAll},
    // The Cortex-M4's feature registers, as the Technical Reference Manual gives them.
    id_row(Scb::kIdPfr0 + 0x00, "ID_PFR0", 0x00000030),
    id_row(Scb::kIdPfr0 + 0x04, "ID_PFR1", 0x00000200),
    id_row(Scb::kIdPfr0 + 0x08, "ID_DFR0", 0x00100000),
    id_row(Scb::kIdPfr0 + 0x0C, "ID_AFR0", 0x00000000),
    id_row(Scb::kIdPfr0 + 0x10, "ID_MMFR0", 0x00100030),
    id_row(Scb::kIdPfr0 + 0x14, "ID_MMFR1", 0x00000000),
    id_row(Scb::kIdPfr0 + 0x18, "ID_MMFR2", 0x01000000),
    id_row(Scb::kIdPfr0 + 0x1C, "ID_MMFR3", 0x00000000),
    id_row(Scb::kIdPfr0 + 0x20, "ID_ISAR0", 0x01101110),
    id_row(Scb::kIdPfr0 + 0x24, "ID_ISAR1", 0x02111000),
    id_row(Scb::kIdPfr0 + 0x28, "ID_ISAR2", 0x21112231),
    id_row(Scb::kIdPfr0 + 0x2C, "ID_ISAR3", 0x01111110),
    id_row(Scb::kIdIsar4, "ID_ISAR4", 0x01310132),
    {.offset = Scb::kCpacr, .name = "CPACR", .writable = Scb::kCpacrMask},
};

// The exception whose priority byte sits in `lane` of SHPRn.
unsigned shpr_exception(std::uint32_t reg, unsigned lane) { return 4 + (reg - Scb::kShpr1) + lane; }

}  // namespace

Scb::Scb(Nvic& nvic, Diagnostics& diagnostics)
    : PeripheralModel("SCB", kRegisters, diagnostics), nvic_(nvic) {}

std::uint32_t Scb::icsr() const {
  std::uint32_t value = nvic_.current() & kIcsrVectActive;
  if (nvic_.current() != 0 && nvic_.returns_to_base()) value |= kIcsrRetToBase;
  value |= (nvic_.highest_pending() << kIcsrVectPendingShift) & kIcsrVectPending;
  for (unsigned n = exception::kFirstIrq; n < kExceptionCount; ++n) {
    if (nvic_.pending(n)) {
      value |= kIcsrIsrPending;
      break;
    }
  }
  if (nvic_.pending(exception::kSysTick)) value |= kIcsrPendStSet;
  if (nvic_.pending(exception::kPendSv)) value |= kIcsrPendSvSet;
  if (nvic_.pending(exception::kNmi)) value |= kIcsrNmiPendSet;
  return value;
}

std::uint32_t Scb::read_register(std::uint32_t reg, unsigned) {
  switch (reg) {
    case kIcsr:
      return icsr();
    case kAircr:
      return kAircrVectKeyStat << kAircrKeyShift | nvic_.priority_grouping() << kAircrPrigroupShift;
    default: {  // SHPR1-3
      std::uint32_t value = 0;
      for (unsigned lane = 0; lane < 4; ++lane)
        value |= static_cast<std::uint32_t>(nvic_.system_priority(shpr_exception(reg, lane))) << (8 * lane);
      return value;
    }
  }
}

void Scb::write_register(std::uint32_t reg, std::uint32_t value, std::uint32_t lanes, unsigned) {
  value &= lanes;
  switch (reg) {
    case kIcsr:
      if ((value & kIcsrNmiPendSet) != 0) nvic_.pend(exception::kNmi);
      if ((value & kIcsrPendSvSet) != 0) nvic_.pend(exception::kPendSv);
      if ((value & kIcsrPendSvClr) != 0) nvic_.clear_pending(exception::kPendSv);
      if ((value & kIcsrPendStSet) != 0) nvic_.pend(exception::kSysTick);
      if ((value & kIcsrPendStClr) != 0) nvic_.clear_pending(exception::kSysTick);
      break;
    case kAircr:
      if ((value >> kAircrKeyShift) != kAircrVectKey) {
        warn(reg, "write " + hex(value, 8, HexLetters::lower) + " without the key 0x05FA ignored");
        return;
      }
      nvic_.set_priority_grouping((value & kAircrPrigroup) >> kAircrPrigroupShift);
      if ((value & kAircrSysResetReq) != 0 && reset_request_) reset_request_();
      break;
    default:  // SHPR1-3: one priority byte per lane written
      for (unsigned lane = 0; lane < 4; ++lane) {
        if (((lanes >> (8 * lane)) & 0xFFu) != 0)
          nvic_.set_system_priority(shpr_exception(reg, lane),
                                    static_cast<std::uint8_t>(value >> (8 * lane)));
      }
      break;
  }
}

}  // namespace corvane::sim
