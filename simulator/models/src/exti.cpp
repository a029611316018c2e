#include "corvane/sim/models/exti.hpp"

#include <set>

#include "corvane/sim/models/syscfg.hpp"

namespace corvane::sim {

namespace {

constexpr RegisterInfo kRegisters[] = {
    {Exti::kImr1, "IMR1"},     {Exti::kEmr1, "EMR1"},   {Exti::kRtsr1, "RTSR1"},   {Exti::kFtsr1, "FTSR1"},
    {Exti::kSwier1, "SWIER1"}, {Exti::kPr1, "PR1"},     {Exti::kImr2, "IMR2"},     {Exti::kEmr2, "EMR2"},
    {Exti::kRtsr2, "RTSR2"},   {Exti::kFtsr2, "FTSR2"}, {Exti::kSwier2, "SWIER2"}, {Exti::kPr2, "PR2"},
};

// Direct lines (17 and 23-31 in bank 1; 32-34 and 39 in bank 2) are unmasked at reset and have
// no trigger or pending bits; the configurable ones do.
constexpr std::uint32_t kImr1Reset = 0xFF82'0000;
constexpr std::uint32_t kImr2Reset = 0x0000'0087;
constexpr std::uint32_t kConfigurable1 = 0x007D'FFFF;  // lines 0-16, 18-22
constexpr std::uint32_t kConfigurable2 = 0x0000'0078;  // lines 35-38
constexpr std::uint32_t kBank2Lines = 0x0000'00FF;
constexpr unsigned kPvdLine = 16;
constexpr unsigned kPvdPvmIrq = 1;
const char* const kPortNames = "ABCDEFGH";

}  // namespace

Exti::Exti(Diagnostics& diagnostics, InterruptSink& interrupts, const Syscfg& syscfg)
    : PeripheralModel("EXTI", kRegisters, diagnostics), interrupts_(interrupts), syscfg_(syscfg) {
  reset();
}

void Exti::reset() {
  imr1_ = kImr1Reset;
  emr1_ = rtsr1_ = ftsr1_ = swier1_ = pr1_ = 0;
  imr2_ = kImr2Reset;
  emr2_ = rtsr2_ = ftsr2_ = swier2_ = pr2_ = 0;
}

unsigned Exti::irq_of_line(unsigned line) {
  if (line <= 4) return 6 + line;  // EXTI0..EXTI4
  if (line <= 9) return 23;        // EXTI9_5
  return 40;                       // EXTI15_10
}

bool Exti::irq_asserted(unsigned irq) const {
  const std::uint32_t active = pr1_ & imr1_;
  for (unsigned line = 0; line < 16; ++line) {
    if (((active >> line) & 1u) != 0 && irq_of_line(line) == irq) return true;
  }
  return false;
}

void Exti::pin_changed(unsigned port, unsigned pin, bool level) {
  if (pin >= 16 || syscfg_.exti_port(pin) != port) return;
  const std::uint32_t line = 1u << pin;
  if ((level ? rtsr1_ : ftsr1_) & line) {
    const std::string cause =
        std::string(level ? "rising" : "falling") + " edge on P" + kPortNames[port % 8] + std::to_string(pin);
    set_pending(line, cause.c_str());
  }
}

void Exti::set_pending(std::uint32_t lines, const char* cause) {
  const std::uint32_t newly = lines & ~pr1_;
  pr1_ |= lines;
  for (unsigned line = 0; line < 32; ++line) {
    if (((newly >> line) & 1u) != 0)
      trace(TraceCategory::irq, "line " + std::to_string(line) + " pending (" + cause + ")" +
                                    (((imr1_ >> line) & 1u) != 0 ? "" : ", masked"));
  }
  raise(newly & imr1_);
}

void Exti::raise(std::uint32_t lines) {
  std::set<unsigned> irqs;
  for (unsigned line = 0; line < 32; ++line) {
    if (((lines >> line) & 1u) == 0) continue;
    if (line < 16) {
      irqs.insert(irq_of_line(line));
    } else if (line == kPvdLine) {
      irqs.insert(kPvdPvmIrq);
    } else {
      warn(kSwier1, "line " + std::to_string(line) + " pending, but its interrupt is not modelled");
    }
  }
  for (unsigned irq : irqs) {
    trace(TraceCategory::irq, "IRQ " + std::to_string(irq) + " raised");
    interrupts_.set_pending(irq);
  }
}

std::uint32_t Exti::read_register(std::uint32_t reg, unsigned) {
  switch (reg) {
    case kImr1:
      return imr1_;
    case kEmr1:
      return emr1_;
    case kRtsr1:
      return rtsr1_;
    case kFtsr1:
      return ftsr1_;
    case kSwier1:
      return swier1_;
    case kPr1:
      return pr1_;
    case kImr2:
      return imr2_;
    case kEmr2:
      return emr2_;
    case kRtsr2:
      return rtsr2_;
    case kFtsr2:
      return ftsr2_;
    case kSwier2:
      return swier2_;
    case kPr2:
      return pr2_;
    default:
      return 0;
  }
}

void Exti::write_register(std::uint32_t reg, std::uint32_t value, std::uint32_t lanes, unsigned) {
  switch (reg) {
    case kImr1: {
      const std::uint32_t old = imr1_;
      imr1_ = merge(imr1_, value, lanes);
      raise(pr1_ & imr1_ & ~old);  // unmasking a pending line raises its interrupt
      break;
    }
    case kEmr1:
    case kEmr2: {
      std::uint32_t& emr = reg == kEmr1 ? emr1_ : emr2_;
      emr = merge(emr, value, lanes) & (reg == kEmr1 ? 0xFFFF'FFFFu : kBank2Lines);
      if (emr != 0) warn(reg, "event mode (wake-up events for WFE) is not modelled");
      break;
    }
    case kRtsr1:
      rtsr1_ = merge(rtsr1_, value, lanes) & kConfigurable1;
      break;
    case kFtsr1:
      ftsr1_ = merge(ftsr1_, value, lanes) & kConfigurable1;
      break;
    case kSwier1: {
      const std::uint32_t raised = value & lanes & kConfigurable1 & ~swier1_;
      swier1_ |= raised;
      if (raised != 0) set_pending(raised, "software trigger");
      break;
    }
    case kPr1: {
      const std::uint32_t cleared = value & lanes & pr1_;
      pr1_ &= ~cleared;
      swier1_ &= ~cleared;
      for (unsigned line = 0; line < 32; ++line) {
        if (((cleared >> line) & 1u) != 0)
          trace(TraceCategory::irq, "line " + std::to_string(line) + " cleared");
      }
      break;
    }
    case kImr2:
      imr2_ = merge(imr2_, value, lanes) & kBank2Lines;
      break;
    case kRtsr2:
      rtsr2_ = merge(rtsr2_, value, lanes) & kConfigurable2;
      break;
    case kFtsr2:
      ftsr2_ = merge(ftsr2_, value, lanes) & kConfigurable2;
      break;
    case kSwier2: {
      const std::uint32_t raised = value & lanes & kConfigurable2 & ~swier2_;
      swier2_ |= raised;
      pr2_ |= raised;
      if ((raised & imr2_) != 0) {
        trace(TraceCategory::irq, "IRQ " + std::to_string(kPvdPvmIrq) + " raised (PVM software trigger)");
        interrupts_.set_pending(kPvdPvmIrq);
      }
      break;
    }
    case kPr2: {
      const std::uint32_t cleared = value & lanes & pr2_;
      pr2_ &= ~cleared;
      swier2_ &= ~cleared;
      break;
    }
    default:
      break;
  }
}

}  // namespace corvane::sim
