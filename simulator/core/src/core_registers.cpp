#include "corvane/sim/core/core_registers.hpp"

#include <unicorn/unicorn.h>

#include <array>

namespace corvane::sim {

namespace {

using R = CoreRegister;
constexpr std::string_view kCore = "org.gnu.gdb.arm.m-profile";
constexpr std::string_view kSystem = "org.gnu.gdb.arm.m-system";
constexpr std::string_view kFpu = "org.gnu.gdb.arm.vfp";

constexpr CoreRegisterInfo core(R id, std::string_view name, int engine, std::string_view type = {}) {
  return {id, name, 32, kCore, type, {}, engine};
}
constexpr CoreRegisterInfo system(R id, std::string_view name, int engine, std::string_view type = {}) {
  return {id, name, 32, kSystem, type, "system", engine};
}
constexpr CoreRegisterInfo dreg(R id, std::string_view name, int engine) {
  return {id, name, 64, kFpu, "ieee_double", {}, engine};
}

constexpr std::array<CoreRegisterInfo, kCoreRegisterCount> kRegisters = {{
    core(R::r0, "r0", UC_ARM_REG_R0),
    core(R::r1, "r1", UC_ARM_REG_R1),
    core(R::r2, "r2", UC_ARM_REG_R2),
    core(R::r3, "r3", UC_ARM_REG_R3),
    core(R::r4, "r4", UC_ARM_REG_R4),
    core(R::r5, "r5", UC_ARM_REG_R5),
    core(R::r6, "r6", UC_ARM_REG_R6),
    core(R::r7, "r7", UC_ARM_REG_R7),
    core(R::r8, "r8", UC_ARM_REG_R8),
    core(R::r9, "r9", UC_ARM_REG_R9),
    core(R::r10, "r10", UC_ARM_REG_R10),
    core(R::r11, "r11", UC_ARM_REG_R11),
    core(R::r12, "r12", UC_ARM_REG_R12),
    core(R::sp, "sp", UC_ARM_REG_SP, "data_ptr"),
    core(R::lr, "lr", UC_ARM_REG_LR),
    core(R::pc, "pc", UC_ARM_REG_PC, "code_ptr"),
    core(R::xpsr, "xpsr", UC_ARM_REG_XPSR),
    system(R::msp, "msp", UC_ARM_REG_MSP, "data_ptr"),
    system(R::psp, "psp", UC_ARM_REG_PSP, "data_ptr"),
    system(R::primask, "primask", UC_ARM_REG_PRIMASK),
    system(R::basepri, "basepri", UC_ARM_REG_BASEPRI),
    system(R::faultmask, "faultmask", UC_ARM_REG_FAULTMASK),
    system(R::control, "control", UC_ARM_REG_CONTROL),
    dreg(R::d0, "d0", UC_ARM_REG_D0),
    dreg(R::d1, "d1", UC_ARM_REG_D1),
    dreg(R::d2, "d2", UC_ARM_REG_D2),
    dreg(R::d3, "d3", UC_ARM_REG_D3),
    dreg(R::d4, "d4", UC_ARM_REG_D4),
    dreg(R::d5, "d5", UC_ARM_REG_D5),
    dreg(R::d6, "d6", UC_ARM_REG_D6),
    dreg(R::d7, "d7", UC_ARM_REG_D7),
    dreg(R::d8, "d8", UC_ARM_REG_D8),
    dreg(R::d9, "d9", UC_ARM_REG_D9),
    dreg(R::d10, "d10", UC_ARM_REG_D10),
    dreg(R::d11, "d11", UC_ARM_REG_D11),
    dreg(R::d12, "d12", UC_ARM_REG_D12),
    dreg(R::d13, "d13", UC_ARM_REG_D13),
    dreg(R::d14, "d14", UC_ARM_REG_D14),
    dreg(R::d15, "d15", UC_ARM_REG_D15),
    {R::fpscr, "fpscr", 32, kFpu, "int", "float", UC_ARM_REG_FPSCR},
}};

constexpr bool rows_in_order() {
  for (std::size_t i = 0; i < kRegisters.size(); ++i) {
    if (static_cast<std::size_t>(kRegisters[i].id) != i) return false;
  }
  return true;
}
static_assert(rows_in_order(), "row i of the register table must describe CoreRegister(i)");

}  // namespace

std::span<const CoreRegisterInfo, kCoreRegisterCount> core_registers() { return kRegisters; }

}  // namespace corvane::sim
