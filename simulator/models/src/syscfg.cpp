#include "corvane/sim/models/syscfg.hpp"

namespace corvane::sim {

namespace {

constexpr std::string_view kRemap = "memory remap, SRAM2 and FPU-interrupt configuration";

// RM0351 9.2. MEMRMP 0: boot from main flash, bank 1 at 0. CFGR1: FPU interrupts enabled,
// firewall disabled. SWPR and SKR are write-only and read 0.
constexpr RegisterInfo kRegisters[] = {
    {Syscfg::kMemrmp, "MEMRMP", 0, 0, 0, 0xFFFF'FFFF, kPlain, kRemap},
    {Syscfg::kCfgr1, "CFGR1", 0x7C00'0001, 0, 0, 0xFFFF'FFFF, kPlain, kRemap},
    {Syscfg::kExticr1, "EXTICR1", 0, 0x0000'7777, 0, 0, kOnWrite},
    {Syscfg::kExticr2, "EXTICR2", 0, 0x0000'7777, 0, 0, kOnWrite},
    {Syscfg::kExticr3, "EXTICR3", 0, 0x0000'7777, 0, 0, kOnWrite},
    {Syscfg::kExticr4, "EXTICR4", 0, 0x0000'7777, 0, 0, kOnWrite},
    {Syscfg::kScsr, "SCSR", 0, 0, 0, 0xFFFF'FFFF, kPlain, kRemap},
    {Syscfg::kCfgr2, "CFGR2", 0, 0, 0, 0xFFFF'FFFF, kPlain, kRemap},
    {Syscfg::kSwpr, "SWPR", 0, 0, 0, 0xFFFF'FFFF, kPlain, kRemap},
    {Syscfg::kSkr, "SKR", 0, 0, 0, 0xFFFF'FFFF, kPlain, kRemap},
};

const char* const kPortNames = "ABCDEFGH";

}  // namespace

Syscfg::Syscfg(const PeripheralRow& row, const ModelWiring& wiring)
    : PeripheralModel(row.name, kRegisters, wiring.diagnostics, wiring.clocks, row.gate) {}

unsigned Syscfg::exti_port(unsigned line) const {
  return (stored(kExticr1 + 4 * ((line / 4) % 4)) >> (4 * (line % 4))) & kExticrPortMask;
}

void Syscfg::write_register(std::uint32_t reg, std::uint32_t value, std::uint32_t lanes, unsigned) {
  // EXTICRx: the new port of each line is traced.
  const std::uint32_t old = stored(reg);
  const std::uint32_t next = written(reg, value, lanes);
  const unsigned first_line = 4 * ((reg - kExticr1) / 4);
  for (unsigned i = 0; i < 4; ++i) {
    const unsigned port = (next >> (4 * i)) & kExticrPortMask;
    if (port != ((old >> (4 * i)) & kExticrPortMask))
      trace(TraceCategory::irq,
            "EXTI line " + std::to_string(first_line + i) + " from port " + kPortNames[port]);
  }
  store(reg, next);
}

}  // namespace corvane::sim
