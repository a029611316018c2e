#include "corvane/sim/core/scb.hpp"

#include "corvane/sim/hex.hpp"

namespace corvane::sim {
namespace {

// ID_PFR0 .. ID_ISAR4 of a Cortex-M4 with FPU (read-only feature registers).
constexpr std::uint32_t kIdRegisters[] = {0x00000030, 0x00000200, 0x00100000, 0x00000000, 0x00100030,
                                          0x00000000, 0x01000000, 0x00000000, 0x01101110, 0x02111000,
                                          0x21112231, 0x01111110, 0x01310132};

std::string hex32(std::uint32_t value) { return hex(value, 8, HexLetters::lower); }

}  // namespace

Scb::Scb(Nvic& nvic, Diagnostics& diagnostics) : nvic_(nvic), diagnostics_(diagnostics) { reset(); }

void Scb::reset() {
  vtor_ = 0;
  scr_ = 0;
  ccr_ = kCcrReset;
  shcsr_ = 0;
  cpacr_ = 0;
}

std::uint32_t Scb::read(std::uint32_t offset, unsigned size) {
  if (offset >= kShpr1 && offset < kShpr3End) {  // byte-addressable priority fields
    std::uint32_t value = 0;
    for (unsigned i = 0; i < size; ++i) {
      value |= static_cast<std::uint32_t>(nvic_.system_priority(4 + offset - kShpr1 + i)) << (8 * i);
    }
    return value;
  }
  const std::uint32_t word = read_word(offset & ~3u);
  return size == 4 ? word : (word >> (8 * (offset & 3))) & ((1u << (8 * size)) - 1);
}

void Scb::write(std::uint32_t offset, std::uint32_t value, unsigned size) {
  if (offset >= kShpr1 && offset < kShpr3End) {
    for (unsigned i = 0; i < size; ++i) {
      nvic_.set_system_priority(4 + offset - kShpr1 + i, static_cast<std::uint8_t>(value >> (8 * i)));
    }
    return;
  }
  if (size != 4 || (offset & 3) != 0) {
    diagnostics_.warn("SCB: " + std::to_string(size) + "-byte write at offset " + hex32(offset) +
                      " handled as a word write");
    value <<= 8 * (offset & 3);
  }
  write_word(offset & ~3u, value);
}

std::uint32_t Scb::read_word(std::uint32_t offset) {
  switch (offset) {
    case kCpuid:
      return kCpuidCortexM4r0p1;
    case kIcsr: {
      std::uint32_t value = nvic_.current() & 0x1FF;
      if (nvic_.current() != 0 && nvic_.returns_to_base()) value |= kIcsrRetToBase;
      value |= (nvic_.highest_pending() & 0x1FF) << 12;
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
    case kVtor:
      return vtor_;
    case kAircr:
      return kAircrVectKeyStat << 16 | nvic_.priority_grouping() << 8;
    case kScr:
      return scr_;
    case kCcr:
      return ccr_;
    case kShcsr:
      return shcsr_;
    case kCfsr:
    case kHfsr:
    case kDfsr:
    case kMmfar:
    case kBfar:
    case kAfsr:
      return 0;  // faults are reported by the simulator, never recorded here
    case kCpacr:
      return cpacr_;
    default:
      break;
  }
  if (offset >= kIdFirst && offset < kIdEnd) return kIdRegisters[(offset - kIdFirst) / 4];
  diagnostics_.warn("SCB: read of reserved offset " + hex32(offset));
  return 0;
}

void Scb::write_word(std::uint32_t offset, std::uint32_t value) {
  switch (offset) {
    case kIcsr:
      if ((value & kIcsrNmiPendSet) != 0) nvic_.pend(exception::kNmi);
      if ((value & kIcsrPendSvSet) != 0) nvic_.pend(exception::kPendSv);
      if ((value & kIcsrPendSvClr) != 0) nvic_.clear_pending(exception::kPendSv);
      if ((value & kIcsrPendStSet) != 0) nvic_.pend(exception::kSysTick);
      if ((value & kIcsrPendStClr) != 0) nvic_.clear_pending(exception::kSysTick);
      return;
    case kVtor:
      vtor_ = value & kVtorMask;
      return;
    case kAircr:
      if ((value >> 16) != kAircrVectKey) {
        diagnostics_.warn("SCB: AIRCR write " + hex32(value) + " without the key 0x05FA ignored");
        return;
      }
      nvic_.set_priority_grouping((value >> 8) & 7u);
      if ((value & kAircrSysResetReq) != 0 && reset_request_) reset_request_();
      return;
    case kScr:
      scr_ = value & 0x16u;
      return;
    case kCcr:
      ccr_ = value & 0x31Bu;
      return;
    case kShcsr:
      shcsr_ = value & 0x0007FFFFu;
      return;
    case kCfsr:
    case kHfsr:
    case kDfsr:
    case kMmfar:
    case kBfar:
    case kAfsr:
      return;  // write-one-to-clear status: nothing is ever recorded
    case kCpacr:
      cpacr_ = value & kCpacrMask;
      return;
    default:
      break;
  }
  diagnostics_.warn("SCB: write " + hex32(value) + " to read-only or reserved offset " + hex32(offset) +
                    " ignored");
}

}  // namespace corvane::sim
