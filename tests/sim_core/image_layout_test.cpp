// How an image's segments and symbols lay out the chip's memories, without loading anything.
#include "corvane/sim/core/image_layout.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::sim {
namespace {

constexpr MemoryMap kLayoutMap{.flash_base = 0x0800'0000,
                               .flash_size = 0x1000,
                               .flash_alias = 0,
                               .sram1_base = 0x2000'0000,
                               .sram1_size = 0x1000,
                               .sram2_base = 0x1000'0000,
                               .sram2_size = 0x400};

ElfImage::Segment segment(std::uint32_t address, std::size_t size) {
  return {address, std::vector<std::uint8_t>(size, 0)};
}

TEST(ImageLayout, SegmentsMustFitOneMemoryAndNotOverlap) {
  struct Case {
    const char* name;
    std::vector<ElfImage::Segment> segments;
    const char* error;  // nullptr: accepted
  };
  const Case cases[] = {
      {"code in flash, data in both RAMs",
       {segment(0x0800'0000, 0x100), segment(0x2000'0000, 0x10), segment(0x1000'0000, 4)},
       nullptr},
      {"past the end of flash",
       {segment(0x0800'0F00, 0x200)},
       "a loadable segment at 0x08000f00 (512 bytes) lies outside flash and RAM"},
      {"at a peripheral",
       {segment(0x4000'4400, 4)},
       "a loadable segment at 0x40004400 (4 bytes) lies outside flash and RAM"},
      {"at the flash's alias", {segment(0x0000'0000, 4)}, "lies outside flash and RAM"},
      {"two on the same bytes",
       {segment(0x0800'0000, 0x100), segment(0x0800'00F0, 0x20)},
       "loadable segments overlap at 0x080000f0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      check_segments("image.elf", c.segments, kLayoutMap);
      EXPECT_EQ(c.error, nullptr) << "accepted";
    } catch (const ImageError& error) {
      ASSERT_NE(c.error, nullptr) << error.what();
      EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << error.what();
      EXPECT_EQ(std::string(error.what()).rfind("image.elf: ", 0), 0u) << error.what();
    }
  }
}

TEST(ImageLayout, SymbolsLayOutRamAndItsGuards) {
  const LayoutSymbols symbols{
      .heap_start = 0x2000'0400, .heap_size = 0x200, .bss_end = 0x2000'03F8, .data_start = 0x2000'0010};
  const auto layout = ram_layout(symbols, 0x2000'0F03, kLayoutMap);
  ASSERT_TRUE(layout);
  EXPECT_EQ(*layout, (RamLayout{.data_start = 0x2000'0010,
                                .bss_end = 0x2000'03F8,
                                .heap_start = 0x2000'0400,
                                .stack_bottom = 0x2000'0600,
                                .stack_top = 0x2000'0F00}))
      << "SP[1:0] do not exist";

  const WriteGuards relaxed = write_guards(*layout, kLayoutMap, false, false);
  EXPECT_EQ(relaxed.low, 0x2000'03F8u) << "the padding after .bss belongs to nothing either";
  EXPECT_EQ(relaxed.high, 0x2000'0600u);
  EXPECT_TRUE(relaxed.stray.empty());

  using Ranges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  EXPECT_EQ(write_guards(*layout, kLayoutMap, true, false).stray,
            (Ranges{{0x2000'0000, 0x2000'0010}, {0x2000'0F00, 0x2000'1000}, {0x1000'0000, 0x1000'0400}}));
  EXPECT_EQ(write_guards(*layout, kLayoutMap, true, true).stray,
            (Ranges{{0x2000'0000, 0x2000'0010}, {0x2000'0F00, 0x2000'1000}}))
      << "an SRAM2 the image uses is its own";
}

TEST(ImageLayout, MissingSymbolsTakeTheStartUpsDefaults) {
  EXPECT_FALSE(ram_layout(LayoutSymbols{}, 0x2000'1000, kLayoutMap)) << "no heap start: nothing to guard";
  const auto layout = ram_layout(LayoutSymbols{.heap_start = 0x2000'0400}, 0x2000'1000, kLayoutMap);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->bss_end, 0x2000'0400u);
  EXPECT_EQ(layout->data_start, kLayoutMap.sram1_base);
  EXPECT_EQ(layout->stack_bottom, 0x2000'0400u + kDefaultHeapReserve);
}

TEST(ImageLayout, AHeapReservationWriteIsNamedBySp) {
  EXPECT_EQ(heap_reservation_write(0x2000'0500, 0x2000'0504),
            "stack overflow: the stack (sp 0x20000504) grew into the heap reservation");
  EXPECT_EQ(heap_reservation_write(0x2000'0500, 0x2000'0F00),
            "write past the end of .bss into the heap reservation (sp 0x20000f00 is far above)");
}

}  // namespace
}  // namespace corvane::sim
