#include "corvane/sim/models/exti.hpp"

#include <set>

#include "corvane/sim/models/stm32l476_peripherals.hpp"
#include "corvane/sim/models/syscfg.hpp"

namespace corvane::sim {

namespace {

constexpr std::string_view kEventMode = "event mode (wake-up events for WFE)";

constexpr std::uint32_t kAll = 0xFFFF'FFFF;

// RM0351 14.5. Direct lines (17 and 23-31 in bank 1; 32-34 and 39 in bank 2) are unmasked at
// reset and have no trigger or pending bits.
constexpr RegisterInfo kRegisters[] = {
    {.offset = Exti::kImr1,
     .name = "IMR1",
     .reset = ~Exti::kConfigurable1,
     .writable = kAll,
     .hooks = kOnWrite},
    {.offset = Exti::kEmr1, .name = "EMR1", .writable = kAll, .unimplemented = kAll, .missing = kEventMode},
    {.offset = Exti::kRtsr1, .name = "RTSR1", .writable = Exti::kConfigurable1},
    {.offset = Exti::kFtsr1, .name = "FTSR1", .writable = Exti::kConfigurable1},
    {.offset = Exti::kSwier1, .name = "SWIER1", .hooks = kOnWrite},
    {.offset = Exti::kPr1, .name = "PR1", .write_one_clear = Exti::kConfigurable1, .hooks = kOnWrite},
    {.offset = Exti::kImr2,
     .name = "IMR2",
     .reset = Exti::kBank2Lines & ~Exti::kConfigurable2,
     .writable = Exti::kBank2Lines},
    {.offset = Exti::kEmr2,
     .name = "EMR2",
     .writable = Exti::kBank2Lines,
     .unimplemented = Exti::kBank2Lines,
     .missing = kEventMode},
    {.offset = Exti::kRtsr2, .name = "RTSR2", .writable = Exti::kConfigurable2},
    {.offset = Exti::kFtsr2, .name = "FTSR2", .writable = Exti::kConfigurable2},
    {.offset = Exti::kSwier2, .name = "SWIER2", .hooks = kOnWrite},
    {.offset = Exti::kPr2, .name = "PR2", .write_one_clear = Exti::kConfigurable2, .hooks = kOnWrite},
};

constexpr unsigned kPvdLine = 16;
constexpr unsigned kPvdPvmIrq = 1;
const char* const kPortNames = "ABCDEFGH";

}  // namespace

Exti::Exti(const PeripheralRow& row, const ModelWiring& wiring)
    : PeripheralModel(row.name, kRegisters, wiring.diagnostics, wiring.clocks, row.gate),
      interrupts_(wiring.interrupts),
      syscfg_(wiring.mcu.syscfg()) {}

unsigned Exti::irq_of_line(unsigned line) {
  if (line <= 4) return 6 + line;  // EXTI0..EXTI4
  if (line <= 9) return 23;        // EXTI9_5
  return 40;                       // EXTI15_10
}

bool Exti::irq_asserted(unsigned irq) const {
  const std::uint32_t active = stored(kPr1) & stored(kImr1);
  for (unsigned line = 0; line < 16; ++line) {
    if (((active >> line) & 1u) != 0 && irq_of_line(line) == irq) return true;
  }
  return false;
}

void Exti::pin_changed(unsigned port, unsigned pin, bool level) {
  if (pin >= 16 || syscfg_.exti_port(pin) != port) return;
  const std::uint32_t line = 1u << pin;
  if ((stored(level ? kRtsr1 : kFtsr1) & line) != 0) {
    const std::string cause =
        std::string(level ? "rising" : "falling") + " edge on P" + kPortNames[port % 8] + std::to_string(pin);
    set_pending(line, cause.c_str());
  }
}

void Exti::set_pending(std::uint32_t lines, const char* cause) {
  const std::uint32_t newly = lines & ~stored(kPr1);
  store(kPr1, stored(kPr1) | lines);
  for (unsigned line = 0; line < 32; ++line) {
    if (((newly >> line) & 1u) != 0)
      trace(TraceCategory::irq, "line " + std::to_string(line) + " pending (" + cause + ")" +
                                    (((stored(kImr1) >> line) & 1u) != 0 ? "" : ", masked"));
  }
  raise(newly & stored(kImr1));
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
      not_modelled(kSwier1, "line " + std::to_string(line) + " pending, but its interrupt is not modelled");
    }
  }
  for (unsigned irq : irqs) {
    trace(TraceCategory::irq, "IRQ " + std::to_string(irq) + " raised");
    interrupts_.set_pending(irq);
  }
}

void Exti::write_register(std::uint32_t reg, std::uint32_t value, std::uint32_t lanes, unsigned) {
  switch (reg) {
    case kImr1: {
      const std::uint32_t unmasked = written(reg, value, lanes) & ~stored(reg);
      store(reg, written(reg, value, lanes));
      raise(stored(kPr1) & unmasked);  // unmasking a pending line raises its interrupt
      break;
    }
    case kSwier1: {
      const std::uint32_t raised = value & lanes & kConfigurable1 & ~stored(reg);
      store(reg, stored(reg) | raised);
      if (raised != 0) set_pending(raised, "software trigger");
      break;
    }
    case kPr1: {
      const std::uint32_t cleared = value & lanes & stored(reg);
      store(reg, written(reg, value, lanes));
      store(kSwier1, stored(kSwier1) & ~cleared);
      for (unsigned line = 0; line < 32; ++line) {
        if (((cleared >> line) & 1u) != 0)
          trace(TraceCategory::irq, "line " + std::to_string(line) + " cleared");
      }
      break;
    }
    case kSwier2: {
      const std::uint32_t raised = value & lanes & kConfigurable2 & ~stored(reg);
      store(reg, stored(reg) | raised);
      store(kPr2, stored(kPr2) | raised);
      if ((raised & stored(kImr2)) != 0) {
        trace(TraceCategory::irq, "IRQ " + std::to_string(kPvdPvmIrq) + " raised (PVM software trigger)");
        interrupts_.set_pending(kPvdPvmIrq);
      }
      break;
    }
    case kPr2: {
      const std::uint32_t cleared = value & lanes & stored(reg);
      store(reg, written(reg, value, lanes));
      store(kSwier2, stored(kSwier2) & ~cleared);
      break;
    }
    default:
      break;
  }
}

}  // namespace corvane::sim
