#include "corvane/sim/models/pwr.hpp"

namespace corvane::sim {

namespace {

constexpr std::string_view kStandbyPulls = "standby-mode pull configuration (no low-power modes)";

constexpr RegisterInfo pull_row(std::uint32_t offset, std::string_view name) {
  return {.offset = offset,
          .name = name,
          .writable = Pwr::kPortPins,
          .unimplemented = Pwr::kPortPins,
          .missing = kStandbyPulls};
}

// RM0351 5.4.
constexpr RegisterInfo kRegisters[] = {
    {.offset = Pwr::kCr1,
     .name = "CR1",
     .reset = Pwr::kCr1Reset,
     .writable = Pwr::kCr1Lpms | Pwr::kCr1Dbp | Pwr::kCr1Vos | Pwr::kCr1Lpr,
     .hooks = kOnWrite},
    {.offset = Pwr::kCr2,
     .name = "CR2",
     .writable = Pwr::kCr2Pvde | Pwr::kCr2Pls | Pwr::kCr2Pvme | Pwr::kCr2Iosv | Pwr::kCr2Usv},
    {.offset = Pwr::kCr3,
     .name = "CR3",
     .reset = Pwr::kCr3Eiwul,
     .writable = Pwr::kCr3Ewup | Pwr::kCr3Rrs | Pwr::kCr3Apc | Pwr::kCr3Eiwul},
    {.offset = Pwr::kCr4, .name = "CR4", .writable = Pwr::kCr4Wp | Pwr::kCr4Vbe | Pwr::kCr4Vbrs},
    {.offset = Pwr::kSr1, .name = "SR1"},
    {.offset = Pwr::kSr2, .name = "SR2"},  // VOSF 0: the regulator is at the selected range at once
    // Clears wake-up flags that are never set here.
    {.offset = Pwr::kScr, .name = "SCR", .write_one_clear = Pwr::kScrCwuf | Pwr::kScrCsbf},
    pull_row(Pwr::kPucra, "PUCRA"),
    pull_row(Pwr::kPdcra, "PDCRA"),
    pull_row(Pwr::kPucrb, "PUCRB"),
    pull_row(Pwr::kPdcrb, "PDCRB"),
    pull_row(Pwr::kPucrc, "PUCRC"),
    pull_row(Pwr::kPdcrc, "PDCRC"),
    pull_row(Pwr::kPucrd, "PUCRD"),
    pull_row(Pwr::kPdcrd, "PDCRD"),
    pull_row(Pwr::kPucre, "PUCRE"),
    pull_row(Pwr::kPdcre, "PDCRE"),
    pull_row(Pwr::kPucrf, "PUCRF"),
    pull_row(Pwr::kPdcrf, "PDCRF"),
    pull_row(Pwr::kPucrg, "PUCRG"),
    pull_row(Pwr::kPdcrg, "PDCRG"),
    pull_row(Pwr::kPucrh, "PUCRH"),
    pull_row(Pwr::kPdcrh, "PDCRH"),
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
