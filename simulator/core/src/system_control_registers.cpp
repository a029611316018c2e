#include "corvane/sim/core/system_control_registers.hpp"

namespace corvane::sim {
namespace {

constexpr std::uint32_t kAll = 0xFFFF'FFFF;
constexpr std::string_view kMemoryProtection = "memory protection";

// ARMv7-M B3.2, B3.5 (MPU) and B3.2.2 (STIR). ICTR follows the NVIC's line count; the MPU keeps
// what is written, but an enabled MPU protects nothing here.
constexpr RegisterInfo kRegisters[] = {
    {SystemControlRegisters::kIctr, "ICTR", 0, 0, 0, 0, kOnRead},
    {SystemControlRegisters::kActlr, "ACTLR", 0, SystemControlRegisters::kActlrWritable},
    {SystemControlRegisters::kMpuType, "MPU_TYPE", SystemControlRegisters::kMpuTypeEightRegions},
    {SystemControlRegisters::kMpuCtrl, "MPU_CTRL", 0, SystemControlRegisters::kMpuCtrlWritable, 0,
     SystemControlRegisters::kMpuCtrlEnable, kPlain, kMemoryProtection},
    {SystemControlRegisters::kMpuRnr, "MPU_RNR", 0, 0xFF},
    {SystemControlRegisters::kMpuRbar, "MPU_RBAR", 0, kAll},
    {SystemControlRegisters::kMpuRasr, "MPU_RASR", 0, kAll},
    {SystemControlRegisters::kMpuRbarA1, "MPU_RBAR_A1", 0, kAll},
    {SystemControlRegisters::kMpuRasrA1, "MPU_RASR_A1", 0, kAll},
    {SystemControlRegisters::kMpuRbarA2, "MPU_RBAR_A2", 0, kAll},
    {SystemControlRegisters::kMpuRasrA2, "MPU_RASR_A2", 0, kAll},
    {SystemControlRegisters::kMpuRbarA3, "MPU_RBAR_A3", 0, kAll},
    {SystemControlRegisters::kMpuRasrA3, "MPU_RASR_A3", 0, kAll},
    {SystemControlRegisters::kStir, "STIR", 0, 0, 0, 0, kOnWrite | kWordOnly},  // write-only, reads 0
    {SystemControlRegisters::kFpccr, "FPCCR", SystemControlRegisters::kFpccrReset, kAll},
    {SystemControlRegisters::kFpcar, "FPCAR", 0, kAll},
    {SystemControlRegisters::kFpdscr, "FPDSCR", 0, kAll},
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
