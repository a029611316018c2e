#include "corvane/sim/models/syscfg.hpp"

#include <algorithm>
#include <iterator>

namespace corvane::sim {

namespace {

constexpr RegisterInfo kRegisters[] = {
    {Syscfg::kMemrmp, "MEMRMP"},   {Syscfg::kCfgr1, "CFGR1"},     {Syscfg::kExticr1, "EXTICR1"},
    {Syscfg::kExticr2, "EXTICR2"}, {Syscfg::kExticr3, "EXTICR3"}, {Syscfg::kExticr4, "EXTICR4"},
    {Syscfg::kScsr, "SCSR"},       {Syscfg::kCfgr2, "CFGR2"},     {Syscfg::kSwpr, "SWPR"},
    {Syscfg::kSkr, "SKR"},
};

constexpr std::uint32_t kMemrmpReset = 0x0000'0000;  // boot from main flash, bank 1 at 0
constexpr std::uint32_t kCfgr1Reset = 0x7C00'0001;   // FPU interrupts enabled, firewall disabled
constexpr std::uint32_t kExticrWritable = 0x0000'7777;
const char* const kPortNames = "ABCDEFGH";

}  // namespace

Syscfg::Syscfg(Diagnostics& diagnostics, const ClockTree& clocks)
    : PeripheralModel("SYSCFG", kRegisters, diagnostics, &clocks, ClockGate::syscfg) {
  reset();
}

void Syscfg::reset() {
  memrmp_ = kMemrmpReset;
  cfgr1_ = kCfgr1Reset;
  scsr_ = cfgr2_ = swpr_ = 0;
  std::fill(std::begin(exticr_), std::end(exticr_), 0u);
}

unsigned Syscfg::exti_port(unsigned line) const {
  return (exticr_[(line / 4) % 4] >> (4 * (line % 4))) & 0x7u;
}

std::uint32_t Syscfg::read_register(std::uint32_t reg, unsigned) {
  switch (reg) {
    case kMemrmp:
      return memrmp_;
    case kCfgr1:
      return cfgr1_;
    case kExticr1:
    case kExticr2:
    case kExticr3:
    case kExticr4:
      return exticr_[(reg - kExticr1) / 4];
    case kScsr:
      return scsr_;
    case kCfgr2:
      return cfgr2_;
    default:
      return 0;  // SWPR and SKR are write-only
  }
}

void Syscfg::write_register(std::uint32_t reg, std::uint32_t value, std::uint32_t lanes, unsigned) {
  switch (reg) {
    case kExticr1:
    case kExticr2:
    case kExticr3:
    case kExticr4: {
      std::uint32_t& exticr = exticr_[(reg - kExticr1) / 4];
      const std::uint32_t next = merge(exticr, value, lanes) & kExticrWritable;
      const unsigned first_line = 4 * ((reg - kExticr1) / 4);
      for (unsigned i = 0; i < 4; ++i) {
        const unsigned port = (next >> (4 * i)) & 0x7u;
        if (port != ((exticr >> (4 * i)) & 0x7u))
          trace(TraceCategory::irq,
                "EXTI line " + std::to_string(first_line + i) + " from port " + kPortNames[port]);
      }
      exticr = next;
      break;
    }
    case kMemrmp:
    case kCfgr1:
    case kScsr:
    case kCfgr2:
    case kSwpr:
    case kSkr:
      warn(reg, "memory remap, SRAM2 and FPU-interrupt configuration are not modelled; write " + hex(value) +
                    " ignored");
      break;
    default:
      break;
  }
}

}  // namespace corvane::sim
