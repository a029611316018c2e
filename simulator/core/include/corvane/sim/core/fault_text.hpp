// The words a fault is reported in: what a failed memory access was, by the kind of access and
// where it went, whether an instruction is one of the permanently undefined ones, and the one line
// a run ends with. Pure functions: the engine's errors are turned into these kinds in machine.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "corvane/sim/diagnostics.hpp"
#include "corvane/sim/memory_map.hpp"

namespace corvane::sim {

enum class MemoryAccess : std::uint8_t {
  write_protected,  // a write to memory mapped read-only
  read_unmapped,
  write_unmapped,
  fetch_unmapped,
  fetch_protected,  // an instruction fetch from memory mapped without execute
  other,
};

// "write to flash", "read of a peripheral address no model claims", ...
std::string memory_fault_text(MemoryAccess access, std::uint32_t address, const MemoryMap& memory);

// The Cortex-M peripheral and system regions: an access there that no model claims is a missing
// model, not a stray pointer.
constexpr bool is_peripheral_address(std::uint32_t address) {
  return (address >= 0x4000'0000 && address < 0x6000'0000) || address >= 0xE000'0000;
}

// UDF, 16-bit (0xDEnn) or 32-bit (0xF7Fn 0xAnnn): undefined on purpose.
constexpr bool is_udf(std::uint16_t first, std::uint16_t second) {
  return (first & 0xFF00) == 0xDE00 || ((first & 0xFFF0) == 0xF7F0 && (second & 0xF000) == 0xA000);
}

// "fault: write to flash at 0x08000010 (pc 0x080001a2 in main)"; `function` is the name of the
// code at the PC, empty when unknown.
std::string fault_line(const Fatal& fatal, std::string_view function);

}  // namespace corvane::sim
