// Where a chip puts its memories in the Cortex-M address space: the flash (read-only to the core,
// also seen at its boot alias), the main SRAM, and a second SRAM block (size 0 when there is none).
// Every question of the form "is this address flash, its alias or RAM" is answered here.
#pragma once

#include <cstdint>
#include <optional>

namespace corvane::sim {

struct MemoryMap {
  std::uint32_t flash_base;
  std::uint32_t flash_size;
  std::uint32_t flash_alias;  // boot mapping of flash, usually 0
  std::uint32_t sram1_base;
  std::uint32_t sram1_size;
  std::uint32_t sram2_base;
  std::uint32_t sram2_size;

  // The offset into flash of `address`, seen at the flash's own base or at its alias.
  constexpr std::optional<std::uint32_t> flash_offset(std::uint32_t address) const {
    if (address - flash_base < flash_size) return address - flash_base;
    if (address - flash_alias < flash_size) return address - flash_alias;
    return std::nullopt;
  }
  constexpr bool in_flash(std::uint32_t address) const { return flash_offset(address).has_value(); }
  // The same byte at the flash's own base: an alias address moved there, any other one unchanged.
  constexpr std::uint32_t at_flash_base(std::uint32_t address) const {
    return address - flash_base >= flash_size && address - flash_alias < flash_size
               ? address - flash_alias + flash_base
               : address;
  }
  // [address, address + size) lies in the flash at its own base (where images and debuggers write it).
  constexpr bool flash_holds(std::uint32_t address, std::uint64_t size) const {
    return within(address, size, flash_base, flash_size);
  }
  constexpr bool in_sram1(std::uint32_t address) const { return address - sram1_base < sram1_size; }
  constexpr bool in_sram2(std::uint32_t address) const { return address - sram2_base < sram2_size; }
  // [address, address + size) lies in one SRAM block.
  constexpr bool ram_holds(std::uint32_t address, std::uint64_t size) const {
    return within(address, size, sram1_base, sram1_size) || within(address, size, sram2_base, sram2_size);
  }

 private:
  static constexpr bool within(std::uint32_t address, std::uint64_t size, std::uint32_t base,
                               std::uint32_t length) {
    return address >= base && std::uint64_t{address} + size <= std::uint64_t{base} + length;
  }
};

}  // namespace corvane::sim
