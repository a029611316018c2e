#include "corvane/sim/models/flash_interface.hpp"

namespace corvane::sim {

namespace {

constexpr std::string_view kProgramming = "flash programming and option bytes";
constexpr std::uint32_t kAll = 0xFFFF'FFFF;

// RM0351 3.7. ACR: ICEN, DCEN, 0 wait states. CR: LOCK, OPTLOCK. The option bytes as shipped:
// level 0 read protection, no write or proprietary-code protection (a PCROP start of 0xFFFF and a
// WRP start of 0xFF above its end of 0x00 protect nothing). The key registers are write-only.
constexpr RegisterInfo kRegisters[] = {
    {FlashInterface::kAcr, "ACR", 0x0000'0600, 0x0000'7F07, 0, 0, kOnWrite},
    {FlashInterface::kPdkeyr, "PDKEYR", 0, 0, 0, kAll, kPlain, kProgramming},
    {FlashInterface::kKeyr, "KEYR", 0, 0, 0, kAll, kPlain, kProgramming},
    {FlashInterface::kOptkeyr, "OPTKEYR", 0, 0, 0, kAll, kPlain, kProgramming},
    {FlashInterface::kSr, "SR", 0, 0, 0x0000'C3FB},  // no programming, so no flag is ever set
    {FlashInterface::kCr, "CR", 0xC000'0000, 0, 0, kAll, kPlain, kProgramming},
    {FlashInterface::kEccr, "ECCR", 0, 0, 0, kAll, kPlain, kProgramming},
    {FlashInterface::kOptr, "OPTR", 0xFFEF'F8AA, 0, 0, kAll, kPlain, kProgramming},
    {FlashInterface::kPcrop1sr, "PCROP1SR", 0x0000'FFFF, 0, 0, kAll, kPlain, kProgramming},
    {FlashInterface::kPcrop1er, "PCROP1ER", 0, 0, 0, kAll, kPlain, kProgramming},
    {FlashInterface::kWrp1ar, "WRP1AR", 0x0000'00FF, 0, 0, kAll, kPlain, kProgramming},
    {FlashInterface::kWrp1br, "WRP1BR", 0x0000'00FF, 0, 0, kAll, kPlain, kProgramming},
    {FlashInterface::kPcrop2sr, "PCROP2SR", 0x0000'FFFF, 0, 0, kAll, kPlain, kProgramming},
    {FlashInterface::kPcrop2er, "PCROP2ER", 0, 0, 0, kAll, kPlain, kProgramming},
    {FlashInterface::kWrp2ar, "WRP2AR", 0x0000'00FF, 0, 0, kAll, kPlain, kProgramming},
    {FlashInterface::kWrp2br, "WRP2BR", 0x0000'00FF, 0, 0, kAll, kPlain, kProgramming},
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
