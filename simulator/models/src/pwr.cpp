#include "corvane/sim/models/pwr.hpp"

namespace corvane::sim {

namespace {

constexpr std::string_view kStandbyPulls = "standby-mode pull configuration (no low-power modes)";

// Reset values and writable bits from RM0351 5.4. CR1 resets to VOS range 1, CR3 to EIWUL.
constexpr RegisterInfo kRegisters[] = {
    {Pwr::kCr1, "CR1", 0x0000'0200, 0x0000'4707, 0, 0, kOnWrite},  // LPMS DBP VOS LPR
    {Pwr::kCr2, "CR2", 0, 0x0000'06FF},
    {Pwr::kCr3, "CR3", 0x0000'8000, 0x0000'851F},
    {Pwr::kCr4, "CR4", 0, 0x0000'031F},
    {Pwr::kSr1, "SR1"},
    {Pwr::kSr2, "SR2"},                     // VOSF 0: the regulator is at the selected range at once
    {Pwr::kScr, "SCR", 0, 0, 0x0000'011F},  // clears wake-up flags that are never set here
    {Pwr::kPucra, "PUCRA", 0, 0xFFFF, 0, 0xFFFF, kPlain, kStandbyPulls},
    {Pwr::kPdcra, "PDCRA", 0, 0xFFFF, 0, 0xFFFF, kPlain, kStandbyPulls},
    {Pwr::kPucrb, "PUCRB", 0, 0xFFFF, 0, 0xFFFF, kPlain, kStandbyPulls},
    {Pwr::kPdcrb, "PDCRB", 0, 0xFFFF, 0, 0xFFFF, kPlain, kStandbyPulls},
    {Pwr::kPucrc, "PUCRC", 0, 0xFFFF, 0, 0xFFFF, kPlain, kStandbyPulls},
    {Pwr::kPdcrc, "PDCRC", 0, 0xFFFF, 0, 0xFFFF, kPlain, kStandbyPulls},
    {Pwr::kPucrd, "PUCRD", 0, 0xFFFF, 0, 0xFFFF, kPlain, kStandbyPulls},
    {Pwr::kPdcrd, "PDCRD", 0, 0xFFFF, 0, 0xFFFF, kPlain, kStandbyPulls},
    {Pwr::kPucre, "PUCRE", 0, 0xFFFF, 0, 0xFFFF, kPlain, kStandbyPulls},
    {Pwr::kPdcre, "PDCRE", 0, 0xFFFF, 0, 0xFFFF, kPlain, kStandbyPulls},
    {Pwr::kPucrf, "PUCRF", 0, 0xFFFF, 0, 0xFFFF, kPlain, kStandbyPulls},
    {Pwr::kPdcrf, "PDCRF", 0, 0xFFFF, 0, 0xFFFF, kPlain, kStandbyPulls},
    {Pwr::kPucrg, "PUCRG", 0, 0xFFFF, 0, 0xFFFF, kPlain, kStandbyPulls},
    {Pwr::kPdcrg, "PDCRG", 0, 0xFFFF, 0, 0xFFFF, kPlain, kStandbyPulls},
    {Pwr::kPucrh, "PUCRH", 0, 0xFFFF, 0, 0xFFFF, kPlain, kStandbyPulls},
    {Pwr::kPdcrh, "PDCRH", 0, 0xFFFF, 0, 0xFFFF, kPlain, kStandbyPulls},
};

}  // namespace

Pwr::Pwr(const PeripheralRow& row, const ModelWiring& wiring)
    : PeripheralModel(row.name, kRegisters, wiring.diagnostics, wiring.clocks, row.gate) {}

unsigned Pwr::voltage_range() const {
  switch ((stored(kCr1) & kCr1Vos) >> kCr1VosShift) {
    case 1:
      return 1;
    case 2:
      return 2;
    default:
      return 0;
  }
}

void Pwr::write_register(std::uint32_t reg, std::uint32_t value, std::uint32_t lanes, unsigned) {
  // CR1 is the only register with a hook: a reserved VOS code is refused, a new range re-checks
  // the clock limits.
  const std::uint32_t old = stored(reg);
  std::uint32_t next = written(reg, value, lanes);
  const std::uint32_t vos = (next & kCr1Vos) >> kCr1VosShift;
  if (vos == 0 || vos == 3) {
    warn(reg, "VOS " + std::to_string(vos) + " is reserved (1 = range 1, 2 = range 2); kept");
    next = (next & ~kCr1Vos) | (old & kCr1Vos);
  }
  store(reg, next);
  if (((next ^ old) & kCr1Vos) != 0) {
    trace(TraceCategory::clock, "regulator range " + std::to_string(voltage_range()));
    if (range_changed_) range_changed_();
  }
}

}  // namespace corvane::sim
