// The core's registers as a debugger and the fault report see them, described once: the order is
// GDB's register numbering (and the `g`/`G` packets' layout), and each row says the register's
// name, width, the target-description feature it belongs to and how the engine names it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace corvane::sim {

// One register a line would make this list longer than the table it names.
// clang-format off
enum class CoreRegister : std::uint8_t {
  r0, r1, r2, r3, r4, r5, r6, r7, r8, r9, r10, r11, r12, sp, lr, pc, xpsr,  // M-profile core
  msp, psp, primask, basepri, faultmask, control,                           // system registers
  d0, d1, d2, d3, d4, d5, d6, d7, d8, d9, d10, d11, d12, d13, d14, d15,     // FPU
  fpscr,
  count
};
// clang-format on

inline constexpr std::size_t kCoreRegisterCount = static_cast<std::size_t>(CoreRegister::count);

struct CoreRegisterInfo {
  CoreRegister id;
  std::string_view name;
  unsigned bits;             // 32, or 64 for the FPU's double registers
  std::string_view feature;  // the GDB target-description feature: "org.gnu.gdb.arm.m-profile", ...
  std::string_view type;     // GDB's type ("data_ptr", "ieee_double"); empty: a plain integer
  std::string_view group;    // GDB's register group; empty: the feature's default
  int engine_id;             // the engine's number for it
};

// Every core register in GDB's order; row i describes CoreRegister(i).
std::span<const CoreRegisterInfo, kCoreRegisterCount> core_registers();
inline const CoreRegisterInfo& core_register_info(CoreRegister r) {
  return core_registers()[static_cast<std::size_t>(r)];
}
// The registers a fault report shows: r0-r12, sp, lr, pc, xpsr.
inline constexpr std::size_t kFaultReportRegisterCount = static_cast<std::size_t>(CoreRegister::xpsr) + 1;

}  // namespace corvane::sim
