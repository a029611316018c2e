#include "corvane/sim/core/system_control_registers.hpp"

namespace corvane::sim {
namespace {

constexpr std::uint32_t kAll = 0xFFFF'FFFF;
constexpr std::string_view kMemoryProtection = "memory protection";

// ARMv7-M B3.2, B3.5 (MPU) and B3.2.2 (STIR). ICTR follows the NVIC's line count; the MPU keeps
// what is written, but an enabled MPU protects nothing here.
using Scs = SystemControlRegisters;

constexpr RegisterInfo kRegisters[] = {
    {.offset = Scs::kIctr, .name = "ICTR", .hooks = kOnRead},
    {.offset = Scs::kActlr, .name = "ACTLR", .writable = Scs::kActlrWritable},
    {.offset = Scs::kMpuType, .name = "MPU_TYPE", .reset = Scs::kMpuTypeEightRegions},
    {.offset = Scs::kMpuCtrl,
     .name = "MPU_CTRL",
     .writable = Scs::kMpuCtrlWritable,
     .unimplemented = Scs::kMpuCtrlEnable,
     .missing = kMemoryProtection},
    {.offset = Scs::kMpuRnr, .name = "MPU_RNR", .writable = Scs::kMpuRnrRegion},
    {.offset = Scs::kMpuRbar, .name = "MPU_RBAR", .writable = kAll},
    {.offset = Scs::kMpuRasr, .name = "MPU_RASR", .writable = kAll},
    {.offset = Scs::kMpuRbarA1, .name = "MPU_RBAR_A1", .writable = kAll},
    {.offset = Scs::kMpuRasrA1, .name = "MPU_RASR_A1", .writable = kAll},
    {.offset = Scs::kMpuRbarA2, .name = "MPU_RBAR_A2", .writable = kAll},
    {.offset = Scs::kMpuRasrA2, .name = "MPU_RASR_A2", .writable = kAll},
    {.offset = Scs::kMpuRbarA3, .name = "MPU_RBAR_A3", .writable = kAll},
    {.offset = Scs::kMpuRasrA3, .name = "MPU_RASR_A3", .writable = kAll},
    {.offset = Scs::kStir, .name = "STIR", .hooks = kOnWrite | kWordOnly},  // write-only, reads 0
    {.offset = Scs::kFpccr, .name = "FPCCR", .reset = Scs::kFpccrReset, .writable = kAll},
    {.offset = Scs::kFpcar, .name = "FPCAR", .writable = kAll},
    {.offset = Scs::kFpdscr, .name = "FPDSCR", .writable = kAll},
};

}  // namespace

SystemControlRegisters::SystemControlRegisters(Nvic& nvic, Diagnostics& diagnostics)
    : PeripheralModel("SCS", kRegisters, diagnostics), nvic_(nvic) {}

std::uint32_t SystemControlRegisters::read_register(std::uint32_t, unsigned) {
  // ICTR: INTLINESNUM n means up to 32 (n + 1) lines.
  const unsigned lines = nvic_.irq_count();
  return lines == 0 ? 0 : ((lines + 31) / 32 - 1) & kIctrIntLinesNum;
}

void SystemControlRegisters::write_register(std::uint32_t reg, std::uint32_t value, std::uint32_t lanes,
                                            unsigned) {
  // STIR: a software trigger of the line it names, as a write of its ISPR bit would be.
  const unsigned irq = value & lanes & kStirIntId;
  if (irq >= nvic_.irq_count()) {
    warn(reg, "IRQ " + std::to_string(irq) + " is not wired on this chip; ignored");
    return;
  }
  nvic_.set_pending(irq);
}

}  // namespace corvane::sim
