// What a failed access is called, by the kind of access and where it went.
#include "corvane/sim/core/fault_text.hpp"

#include <gtest/gtest.h>

namespace corvane::sim {
namespace {

// The flash's alias away from 0, so that a text that assumes it at 0 shows.
constexpr MemoryMap kAliasedMap{.flash_base = 0x0800'0000,
                                .flash_size = 0x1000,
                                .flash_alias = 0x0010'0000,
                                .sram1_base = 0x2000'0000,
                                .sram1_size = 0x800,
                                .sram2_base = 0,
                                .sram2_size = 0};

TEST(FaultText, NamesTheAccessAndWhereItWent) {
  struct Case {
    MemoryAccess access;
    std::uint32_t address;
    const char* text;
  };
  const Case cases[] = {
      {MemoryAccess::write_protected, 0x0800'0010, "write to flash"},
      {MemoryAccess::write_protected, 0x0010'0010, "write to flash"},
      {MemoryAccess::write_protected, 0x0000'0010, "write to read-only memory"},
      {MemoryAccess::read_unmapped, 0x4001'3400, "read of a peripheral address no model claims"},
      {MemoryAccess::read_unmapped, 0xE004'0000, "read of a peripheral address no model claims"},
      {MemoryAccess::read_unmapped, 0x3000'0000, "read of unmapped memory"},
      {MemoryAccess::write_unmapped, 0x5FFF'FFFC, "write to a peripheral address no model claims"},
      {MemoryAccess::write_unmapped, 0x6000'0000, "write to unmapped memory"},
      {MemoryAccess::fetch_unmapped, 0x3000'0000, "instruction fetch from unmapped memory"},
      {MemoryAccess::fetch_protected, 0x2000'0000, "instruction fetch from non-executable memory"},
      {MemoryAccess::other, 0, "memory access fault"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(memory_fault_text(c.access, c.address, kAliasedMap), c.text) << std::hex << c.address;
  }
}

TEST(FaultText, UdfInBothWidthsIsUndefinedOnPurpose) {
  EXPECT_TRUE(is_udf(0xDE00, 0));
  EXPECT_TRUE(is_udf(0xDEFF, 0));
  EXPECT_TRUE(is_udf(0xF7F0, 0xA000));
  EXPECT_FALSE(is_udf(0xF7F0, 0x8000)) << "a branch with the same first halfword";
  EXPECT_FALSE(is_udf(0xDF00, 0)) << "svc";
}

TEST(FaultText, TheFaultLineNamesTheFunctionWhenKnown) {
  const Fatal fatal{"write to flash", 0x0800'0010, 0x0800'01A2};
  EXPECT_EQ(fault_line(fatal, "main"), "fault: write to flash at 0x08000010 (pc 0x080001a2 in main)");
  EXPECT_EQ(fault_line(fatal, ""), "fault: write to flash at 0x08000010 (pc 0x080001a2)");
}

}  // namespace
}  // namespace corvane::sim
