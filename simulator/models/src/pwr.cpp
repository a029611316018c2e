#include "corvane/sim/models/pwr.hpp"

#include <algorithm>
#include <iterator>

namespace corvane::sim {

namespace {

constexpr RegisterInfo kRegisters[] = {
    {Pwr::kCr1, "CR1"},     {Pwr::kCr2, "CR2"},     {Pwr::kCr3, "CR3"},     {Pwr::kCr4, "CR4"},
    {Pwr::kSr1, "SR1"},     {Pwr::kSr2, "SR2"},     {Pwr::kScr, "SCR"},     {Pwr::kPucra, "PUCRA"},
    {Pwr::kPdcra, "PDCRA"}, {Pwr::kPucrb, "PUCRB"}, {Pwr::kPdcrb, "PDCRB"}, {Pwr::kPucrc, "PUCRC"},
    {Pwr::kPdcrc, "PDCRC"}, {Pwr::kPucrd, "PUCRD"}, {Pwr::kPdcrd, "PDCRD"}, {Pwr::kPucre, "PUCRE"},
    {Pwr::kPdcre, "PDCRE"}, {Pwr::kPucrf, "PUCRF"}, {Pwr::kPdcrf, "PDCRF"}, {Pwr::kPucrg, "PUCRG"},
    {Pwr::kPdcrg, "PDCRG"}, {Pwr::kPucrh, "PUCRH"}, {Pwr::kPdcrh, "PDCRH"},
};

constexpr std::uint32_t kCr1Reset = 0x0000'0200;     // VOS range 1
constexpr std::uint32_t kCr3Reset = 0x0000'8000;     // EIWUL
constexpr std::uint32_t kCr1Writable = 0x0000'4707;  // LPMS DBP VOS LPR
constexpr std::uint32_t kCr2Writable = 0x0000'06FF;
constexpr std::uint32_t kCr3Writable = 0x0000'851F;
constexpr std::uint32_t kCr4Writable = 0x0000'031F;
constexpr unsigned kVosShift = 9;
constexpr std::uint32_t kVos = 0x3u << kVosShift;

}  // namespace

Pwr::Pwr(Diagnostics& diagnostics, const ClockTree& clocks)
    : PeripheralModel("PWR", kRegisters, diagnostics, &clocks, ClockGate::pwr) {
  reset();
}

void Pwr::reset() {
  cr1_ = kCr1Reset;
  cr2_ = 0;
  cr3_ = kCr3Reset;
  cr4_ = 0;
  std::fill(std::begin(pull_), std::end(pull_), 0u);
}

unsigned Pwr::voltage_range() const {
  switch ((cr1_ & kVos) >> kVosShift) {
    case 1:
      return 1;
    case 2:
      return 2;
    default:
      return 0;
  }
}

std::uint32_t Pwr::read_register(std::uint32_t reg, unsigned) {
  switch (reg) {
    case kCr1:
      return cr1_;
    case kCr2:
      return cr2_;
    case kCr3:
      return cr3_;
    case kCr4:
      return cr4_;
    case kSr1:
      return 0;
    case kSr2:
      return 0;  // VOSF 0: the regulator is at the selected range at once
    case kScr:
      return 0;
    default:
      return pull_[(reg - kPucra) / 4];
  }
}

void Pwr::write_register(std::uint32_t reg, std::uint32_t value, std::uint32_t lanes, unsigned) {
  switch (reg) {
    case kCr1: {
      std::uint32_t next = merge(cr1_, value, lanes) & kCr1Writable;
      const std::uint32_t vos = (next & kVos) >> kVosShift;
      if (vos == 0 || vos == 3) {
        warn(reg, "VOS " + std::to_string(vos) + " is reserved (1 = range 1, 2 = range 2); kept");
        next = (next & ~kVos) | (cr1_ & kVos);
      }
      const bool changed = ((next ^ cr1_) & kVos) != 0;
      cr1_ = next;
      if (changed) {
        trace(TraceCategory::clock, "regulator range " + std::to_string(voltage_range()));
        if (range_changed_) range_changed_();
      }
      break;
    }
    case kCr2:
      cr2_ = merge(cr2_, value, lanes) & kCr2Writable;
      break;
    case kCr3:
      cr3_ = merge(cr3_, value, lanes) & kCr3Writable;
      break;
    case kCr4:
      cr4_ = merge(cr4_, value, lanes) & kCr4Writable;
      break;
    case kSr1:
    case kSr2:
      warn_read_only(reg);
      break;
    case kScr:
      break;  // clears wake-up flags that are never set here
    default: {
      std::uint32_t& pull = pull_[(reg - kPucra) / 4];
      pull = merge(pull, value, lanes) & 0xFFFFu;
      if (pull != 0) warn(reg, "standby-mode pull configuration is not modelled (no low-power modes)");
    }
  }
}

}  // namespace corvane::sim
