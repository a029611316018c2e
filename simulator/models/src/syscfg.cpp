#include "corvane/sim/models/syscfg.hpp"

namespace corvane::sim {

namespace {

constexpr std::string_view kRemap = "memory remap, SRAM2 and FPU-interrupt configuration";

constexpr RegisterInfo remap_row(std::uint32_t offset, std::string_view name, std::uint32_t reset = 0) {
  return {.offset = offset, .name = name, .reset = reset, .unimplemented = 0xFFFF'FFFF, .missing = kRemap};
}

// Four port selections per EXTICR register.
constexpr std::uint32_t kExticrWritable = Syscfg::kExticrPortMask * 0x1111u;

constexpr RegisterInfo exticr_row(std::uint32_t offset, std::string_view name) {
  return {.offset = offset, .name = name, .writable = kExticrWritable, .hooks = kOnWrite};
}

// RM0351 9.2. MEMRMP 0: boot from main flash, bank 1 at 0. CFGR1: FPU interrupts enabled,
// firewall disabled. SWPR and SKR are write-only and read 0.
constexpr RegisterInfo kRegisters[] = {
    remap_row(Syscfg::kMemrmp, "MEMRMP"),    remap_row(Syscfg::kCfgr1, "CFGR1", 0x7C00'0001),
    exticr_row(Syscfg::kExticr1, "EXTICR1"), exticr_row(Syscfg::kExticr2, "EXTICR2"),
    exticr_row(Syscfg::kExticr3, "EXTICR3"), exticr_row(Syscfg::kExticr4, "EXTICR4"),
    remap_row(Syscfg::kScsr, "SCSR"),        remap_row(Syscfg::kCfgr2, "CFGR2"),
    remap_row(Syscfg::kSwpr, "SWPR"),        remap_row(Syscfg::kSkr, "SKR"),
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
