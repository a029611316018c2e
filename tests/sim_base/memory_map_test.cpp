// The memory map answers every "is this flash, its alias or RAM" question. The map here puts the
// flash's alias away from 0, so that an answer that assumes it at 0 shows.
#include "corvane/sim/memory_map.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace corvane::sim {
namespace {

constexpr MemoryMap kMap{.flash_base = 0x0800'0000,
                         .flash_size = 0x1000,
                         .flash_alias = 0x0010'0000,
                         .sram1_base = 0x2000'0000,
                         .sram1_size = 0x800,
                         .sram2_base = 0x1000'0000,
                         .sram2_size = 0x400};

TEST(MemoryMap, FlashIsFoundAtItsBaseAndAtItsAlias) {
  struct Case {
    const char* name;
    std::uint32_t address;
    std::optional<std::uint32_t> offset;
    std::uint32_t at_flash_base;
  };
  const Case cases[] = {
      {"first byte", 0x0800'0000, 0, 0x0800'0000},
      {"last byte", 0x0800'0FFF, 0xFFF, 0x0800'0FFF},
      {"one past the end", 0x0800'1000, std::nullopt, 0x0800'1000},
      {"below the base", 0x07FF'FFFF, std::nullopt, 0x07FF'FFFF},
      {"first byte of the alias", 0x0010'0000, 0, 0x0800'0000},
      {"last byte of the alias", 0x0010'0FFF, 0xFFF, 0x0800'0FFF},
      {"address 0, where this map has no alias", 0, std::nullopt, 0},
      {"RAM", 0x2000'0000, std::nullopt, 0x2000'0000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kMap.flash_offset(c.address), c.offset);
    EXPECT_EQ(kMap.in_flash(c.address), c.offset.has_value());
    EXPECT_EQ(kMap.at_flash_base(c.address), c.at_flash_base);
  }
}

TEST(MemoryMap, RangesMustLieWithinOneMemory) {
  struct Case {
    const char* name;
    std::uint32_t address;
    std::uint64_t size;
    bool flash, ram;
  };
  const Case cases[] = {
      {"the whole flash", 0x0800'0000, 0x1000, true, false},
      {"across the flash's end", 0x0800'0FFE, 4, false, false},
      {"the alias: images and debuggers write flash at its base", 0x0010'0000, 4, false, false},
      {"the last word of SRAM1", 0x2000'07FC, 4, false, true},
      {"a word across SRAM1's end", 0x2000'07FE, 4, false, false},
      {"all of SRAM2", 0x1000'0000, 0x400, false, true},
      {"a range that wraps the address space", 0xFFFF'FFFC, 8, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kMap.flash_holds(c.address, c.size), c.flash);
    EXPECT_EQ(kMap.ram_holds(c.address, c.size), c.ram);
  }
}

}  // namespace
}  // namespace corvane::sim
