// Memory layout of the image: section order and placement, the symbols the start-up code and the runtime
// read, and the heap/stack reservation.
#include <gelf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "elf_file.h"

namespace {

// Both end constants are the first address past the memory: flash spans 0x100000 bytes (1 MiB) and
// SRAM1 0x18000 bytes (96 KiB).
constexpr uint64_t kFlashStart = 0x08000000;
constexpr uint64_t kFlashEnd = 0x08100000;
constexpr uint64_t kSram1Start = 0x20000000;
constexpr uint64_t kSram1End = 0x20018000;

class MemoryLayout : public testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so the tests below use the image
  // without checking it again.
  void SetUp() override { ASSERT_TRUE(firmware_image().ok()) << missing_image_message(firmware_image()); }

  const ElfSection& section(const std::string& name) {
    const ElfSection* s = firmware_image().section(name);
    if (s == nullptr) {
      ADD_FAILURE() << "the image has no " << name << " section";
      // The failure above is not fatal, so the caller goes on with an empty section. It is static
      // because a reference to it is returned.
      static const ElfSection none;
      return none;
    }
    return *s;
  }

  uint64_t symbol(const std::string& name) {
    const auto sym = firmware_image().symbol(name);
    if (!sym) {
      ADD_FAILURE() << "the image has no symbol " << name;
      // The test is already marked as failed; 0 merely lets the remaining checks run.
      return 0;
    }
    return sym->value;
  }
};

TEST_F(MemoryLayout, AllocatedSectionsComeInLinkOrder) {
  // .ARM.extab and .preinit_array are empty in this image; the linker drops empty sections.
  const std::vector<std::string> link_order = {
      ".isr_vector", ".text", ".rodata", ".ARM.extab",       ".ARM", ".preinit_array", ".init_array",
      ".fini_array", ".data", ".bss",    "._user_heap_stack"};
  // The link order without .ARM.extab, .ARM and .preinit_array, which may be absent.
  const std::vector<std::string> required = {".isr_vector", ".text", ".rodata", ".init_array",
                                             ".fini_array", ".data", ".bss",    "._user_heap_stack"};
  std::vector<std::string> allocated;
  for (const ElfSection& s : firmware_image().sections()) {
    if ((s.flags & SHF_ALLOC) != 0) allocated.push_back(s.name);
  }
  for (const std::string& name : required) {
    EXPECT_NE(std::find(allocated.begin(), allocated.end(), name), allocated.end()) << name << " is missing";
  }
  // The link order reduced to the sections present. A section that the order does not name is in
  // allocated but not here, so the comparison fails for it as well as for a wrong order.
  std::vector<std::string> expected;
  for (const std::string& name : link_order) {
    if (std::find(allocated.begin(), allocated.end(), name) != allocated.end()) expected.push_back(name);
  }
  EXPECT_EQ(allocated, expected) << "allocated sections, in file order, must follow the link order";

  // Flash sections follow each other upwards from the vector table without overlapping.
  uint64_t end = kFlashStart;
  for (const std::string& name : expected) {
    const ElfSection& s = section(name);
    // Sections that run in SRAM are skipped, .data included: its address is the one it runs at,
    // and its copy in flash is checked through the load address in a later test.
    if (s.address < kFlashStart || s.address >= kFlashEnd) continue;
    SCOPED_TRACE(name);
    // Gaps for alignment are allowed, overlaps are not. The vector table ends at 0x08000000 +
    // 0x188, so the next section may start at 0x08000188 at the earliest.
    EXPECT_GE(s.address, end);
    end = s.address + s.size;
  }
  EXPECT_LE(end, kFlashEnd);
}

TEST_F(MemoryLayout, CodeFollowsTheVectorTable) {
  // The vector table has 98 words of 4 bytes, 392 or 0x188 bytes, and the code starts right behind
  // it.
  EXPECT_EQ(section(".text").address, 0x08000188U);
  EXPECT_EQ(section(".text").address % 4, 0U);
  EXPECT_EQ(section(".rodata").address % 4, 0U);
}

// .data has two addresses: it runs at the start of SRAM1 but is stored in flash. The start-up
// copies from _sidata to the range from _sdata to _edata, so these symbols must agree with the
// section and its load address.
TEST_F(MemoryLayout, InitialisedDataLoadsRightAfterTheFiniArray) {
  const ElfSection& data = section(".data");
  const ElfSection& fini = section(".fini_array");
  EXPECT_EQ(data.address, kSram1Start);
  const auto load = firmware_image().load_address(data);
  ASSERT_TRUE(load.has_value()) << ".data is in no loadable segment";
  // No gap is allowed between the end of .fini_array and the stored copy.
  EXPECT_EQ(*load, fini.address + fini.size);
  EXPECT_EQ(symbol("_sidata"), *load);
  EXPECT_EQ(symbol("_sdata"), data.address);
  EXPECT_EQ(symbol("_edata"), data.address + data.size);
  EXPECT_EQ(symbol("_sdata") % 4, 0U);
  EXPECT_EQ(symbol("_edata") % 4, 0U) << "the start-up copies whole words";
  EXPECT_GE(symbol("SystemCoreClock"), symbol("_sdata"));
  EXPECT_LT(symbol("SystemCoreClock"), symbol("_edata")) << "SystemCoreClock is initialised data";
}

// The start-up clears from _sbss to _ebss, so these must match the section exactly. The
// __bss_start__ and __bss_end__ pair names the same two addresses.
TEST_F(MemoryLayout, ZeroedDataFollowsTheInitialisedData) {
  const ElfSection& bss = section(".bss");
  EXPECT_EQ(bss.type, unsigned{SHT_NOBITS});
  EXPECT_EQ(bss.address, symbol("_edata"));
  EXPECT_EQ(symbol("_sbss"), bss.address);
  EXPECT_EQ(symbol("__bss_start__"), bss.address);
  EXPECT_EQ(symbol("_ebss"), bss.address + bss.size);
  EXPECT_EQ(symbol("__bss_end__"), bss.address + bss.size);
  EXPECT_EQ(symbol("_sbss") % 4, 0U);
  EXPECT_EQ(symbol("_ebss") % 4, 0U) << "the start-up clears whole words";
}

TEST_F(MemoryLayout, HeapAndStackReservationFitsInSram1) {
  const ElfSection& reservation = section("._user_heap_stack");
  EXPECT_EQ(reservation.type, unsigned{SHT_NOBITS}) << "a reservation places nothing";
  EXPECT_EQ(reservation.address % 8, 0U);
  EXPECT_GE(reservation.address, symbol("_ebss"));
  // Together with the alignment check this puts the reservation at _ebss rounded up to 8: an _ebss
  // of 0x20000014 gives 0x20000018, a gap of 4. The subtraction is unsigned, so a reservation
  // below _ebss would wrap to a huge value and fail here too.
  EXPECT_LT(reservation.address - symbol("_ebss"), 8U);
  EXPECT_EQ(symbol("_end"), reservation.address) << "_end marks the start of the heap";
  // The value of these two symbols is the size itself, not an address.
  EXPECT_EQ(symbol("_Min_Heap_Size"), 0x200U);
  EXPECT_EQ(symbol("_Min_Stack_Size"), 0x400U);
  // 0x200 for the heap and 0x400 for the stack make 0x600; padding may make the section larger.
  EXPECT_GE(reservation.size, 0x600U);
  EXPECT_LE(reservation.address + reservation.size, kSram1End);
  // _estack lies one past the last byte of SRAM1. The processor lowers the stack pointer before it
  // stores, so the first word pushed goes to 0x20017FFC.
  EXPECT_EQ(symbol("_estack"), kSram1End) << "the stack grows down from the end of SRAM1";
}

TEST_F(MemoryLayout, InitArraysAreBoundedForTheStartUpsOwnLoop) {
  // Reset_Handler walks .preinit_array and .init_array in one pass: the two must be adjacent.
  const ElfSection& init = section(".init_array");
  EXPECT_EQ(symbol("__init_array_start"), init.address);
  EXPECT_EQ(symbol("__init_array_end"), init.address + init.size);
  // A gap here would make the single pass call whatever words lie between the two arrays.
  EXPECT_EQ(symbol("__preinit_array_end"), symbol("__init_array_start"));
  EXPECT_EQ(symbol("__preinit_array_start"), symbol("__preinit_array_end")) << "no pre-init functions";
  // The section must still exist although it is empty, because the start-up's loop takes its
  // bounds from the symbols around it.
  EXPECT_EQ(init.size, 0U) << "the firmware's units have no static initialisers";
  EXPECT_EQ(section(".fini_array").size, 0U);
  const auto main_sym = firmware_image().symbol("main");
  ASSERT_TRUE(main_sym.has_value());
  EXPECT_NE(main_sym->section, SHN_UNDEF);
}

TEST_F(MemoryLayout, NoRuntimeStartFilesAreLinked) {
  for (const char* name : {"_init", "_fini", "__libc_init_array", "frame_dummy", "__do_global_dtors_aux"}) {
    SCOPED_TRACE(name);
    // Asks the image directly, because the fixture's symbol() reports a missing name as a failure,
    // and here missing is what is wanted.
    EXPECT_FALSE(firmware_image().symbol(name).has_value())
        << "the image links with -nostartfiles; the start-up runs the init arrays itself";
  }
}

TEST_F(MemoryLayout, NothingOfTheHeapIsLinked) {
  for (const char* name : {"malloc", "_malloc_r", "_sbrk", "free"}) {
    SCOPED_TRACE(name);
    // The lookup covers local symbols too, so an allocator function with internal linkage would
    // also be found.
    EXPECT_FALSE(firmware_image().symbol(name).has_value()) << "the firmware must not allocate dynamically";
  }
}

}  // namespace
