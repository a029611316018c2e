#include "corvane/sim/core/fault_text.hpp"

#include "exception_frame.hpp"

namespace corvane::sim {

std::string memory_fault_text(MemoryAccess access, std::uint32_t address, const MemoryMap& memory) {
  const bool peripheral = is_peripheral_address(address);
  switch (access) {
    case MemoryAccess::write_protected:
      return memory.in_flash(address) ? "write to flash" : "write to read-only memory";
    case MemoryAccess::read_unmapped:
      return peripheral ? "read of a peripheral address no model claims" : "read of unmapped memory";
    case MemoryAccess::write_unmapped:
      return peripheral ? "write to a peripheral address no model claims" : "write to unmapped memory";
    case MemoryAccess::fetch_unmapped:
      return "instruction fetch from unmapped memory";
    case MemoryAccess::fetch_protected:
      return "instruction fetch from non-executable memory";
    case MemoryAccess::other:
      break;
  }
  return "memory access fault";
}

std::string fault_line(const Fatal& fatal, std::string_view function) {
  std::string line =
      "fault: " + fatal.what + " at " + detail::hex32(fatal.address) + " (pc " + detail::hex32(fatal.pc);
  if (!function.empty()) line += " in " + std::string(function);
  return line + ")";
}

}  // namespace corvane::sim
