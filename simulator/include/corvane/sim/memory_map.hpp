// Where a chip puts its memories in the Cortex-M address space: the flash (read-only to the core,
// also seen at its boot alias), the main SRAM, and a second SRAM block (size 0 when there is none).
#pragma once

#include <cstdint>

namespace corvane::sim {

struct MemoryMap {
  std::uint32_t flash_base;
  std::uint32_t flash_size;
  std::uint32_t flash_alias;  // boot mapping of flash, usually 0
  std::uint32_t sram1_base;
  std::uint32_t sram1_size;
  std::uint32_t sram2_base;
  std::uint32_t sram2_size;

  bool in_flash(std::uint32_t address) const {
    return address - flash_base < flash_size || address - flash_alias < flash_size;
  }
  bool in_sram1(std::uint32_t address) const { return address - sram1_base < sram1_size; }
  bool in_sram2(std::uint32_t address) const { return address - sram2_base < sram2_size; }
};

}  // namespace corvane::sim
