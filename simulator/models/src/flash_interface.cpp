#include "corvane/sim/models/flash_interface.hpp"

namespace corvane::sim {

namespace {

constexpr std::string_view kProgramming = "flash programming and option bytes";
constexpr std::uint32_t kAll = 0xFFFF'FFFF;

using F = FlashInterface;

constexpr RegisterInfo unmodelled(std::uint32_t offset, std::string_view name, std::uint32_t reset = 0) {
  return {.offset = offset, .name = name, .reset = reset, .unimplemented = kAll, .missing = kProgramming};
}

// RM0351 3.7. The option bytes as shipped: level 0 read protection, no write or proprietary-code
// protection (a PCROP start of 0xFFFF and a WRP start of 0xFF above its end of 0x00 protect
// nothing). The key registers are write-only.
constexpr RegisterInfo kRegisters[] = {
    {.offset = F::kAcr,
     .name = "ACR",
     .reset = F::kAcrIcen | F::kAcrDcen,
     .writable = F::kAcrLatency | F::kAcrPrften | F::kAcrIcen | F::kAcrDcen | F::kAcrIcrst | F::kAcrDcrst |
                 F::kAcrRunPd | F::kAcrSleepPd,
     .hooks = kOnWrite},
    unmodelled(F::kPdkeyr, "PDKEYR"),
    unmodelled(F::kKeyr, "KEYR"),
    unmodelled(F::kOptkeyr, "OPTKEYR"),
    // No programming, so no flag is ever set.
    {.offset = F::kSr,
     .name = "SR",
     .write_one_clear = F::kSrEop | F::kSrOperr | F::kSrProgerr | F::kSrWrperr | F::kSrPgaerr | F::kSrSizerr |
                        F::kSrPgserr | F::kSrMiserr | F::kSrFasterr | F::kSrRderr | F::kSrOptverr},
    unmodelled(F::kCr, "CR", F::kCrLock | F::kCrOptlock),
    unmodelled(F::kEccr, "ECCR"),
    unmodelled(F::kOptr, "OPTR", 0xFFEF'F8AA),
    unmodelled(F::kPcrop1sr, "PCROP1SR", 0x0000'FFFF),
    unmodelled(F::kPcrop1er, "PCROP1ER"),
    unmodelled(F::kWrp1ar, "WRP1AR", 0x0000'00FF),
    unmodelled(F::kWrp1br, "WRP1BR", 0x0000'00FF),
    unmodelled(F::kPcrop2sr, "PCROP2SR", 0x0000'FFFF),
    unmodelled(F::kPcrop2er, "PCROP2ER"),
    unmodelled(F::kWrp2ar, "WRP2AR", 0x0000'00FF),
    unmodelled(F::kWrp2br, "WRP2BR", 0x0000'00FF),
};

}  // namespace

FlashInterface::FlashInterface(const PeripheralRow& row, const ModelWiring& wiring)
    : PeripheralModel(row.name, kRegisters, wiring.diagnostics, wiring.clocks, row.gate) {}

void FlashInterface::write_register(std::uint32_t reg, std::uint32_t value, std::uint32_t lanes, unsigned) {
  // ACR is the only register with a hook: a new LATENCY re-checks the clock limits.
  const std::uint32_t next = written(reg, value, lanes);
  const unsigned wait_states = next & kAcrLatency;
  if (wait_states > kMaxLatency)
    warn(reg, "LATENCY " + std::to_string(wait_states) + " is reserved (0 to 4 wait states)");
  const bool changed = wait_states != latency();
  store(reg, next);
  if (changed) {
    trace(TraceCategory::clock, "flash wait states " + std::to_string(wait_states));
    if (latency_changed_) latency_changed_();
  }
}

}  // namespace corvane::sim
