// The block decoder and its cache, on code given as halfwords: no engine.
#include "corvane/sim/core/block_decoder.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace corvane::sim {
namespace {

constexpr MemoryMap kMap{.flash_base = 0x0800'0000,
                         .flash_size = 0x2000,
                         .flash_alias = 0,
                         .sram1_base = 0x2000'0000,
                         .sram1_size = 0x800,
                         .sram2_base = 0,
                         .sram2_size = 0};

// Thumb code from `base` on; reads past it give 0.
struct Code {
  std::uint32_t base;
  std::vector<std::uint16_t> halfwords;
  std::uint16_t operator()(std::uint32_t address) const {
    const std::size_t index = (address - base) / 2;
    return index < halfwords.size() ? halfwords[index] : 0;
  }
};

TEST(BlockDecoder, CountsInstructionsAndMarksWhatTheBlockHookMustSee) {
  struct Case {
    const char* name;
    std::vector<std::uint16_t> code;
    bool writes_sp;
    BlockInfo expected;  // size is filled in from the code
  };
  const Case cases[] = {
      {"16-bit instructions", {0x2001, 0x3001, 0x4770}, false, {.instructions = 3}},
      {"a 32-bit instruction counts once", {0xF000, 0xF800, 0x4770}, false, {.instructions = 2}},
      {"b . alone spins", {0xE7FE}, false, {.instructions = 1, .marked = true, .spin = true}},
      {"b . after other code does not", {0x2001, 0xE7FE}, false, {.instructions = 2}},
      {"sev", {0x2001, 0xBF40}, false, {.instructions = 2, .marked = true, .sends_event = true}},
      {"sev.w", {0xF3AF, 0x8004}, false, {.instructions = 1, .marked = true, .sends_event = true}},
      {"an FPU instruction (vadd.f32)", {0xEE30, 0x0A20}, false, {.instructions = 1, .fp = true}},
      {"a coprocessor instruction for another coprocessor", {0xEE30, 0x0E20}, false, {.instructions = 1}},
      {"a write to SP", {0x4685}, true, {.instructions = 1, .marked = true, .writes_sp = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Code code{0x0800'0100, c.code};
    BlockInfo expected = c.expected;
    expected.size = static_cast<std::uint32_t>(2 * c.code.size());
    EXPECT_EQ(decode_block(code.base, expected.size, code, c.writes_sp), expected);
  }
}

// A cache that counts the decodes it asks for.
struct CountingDecode {
  std::vector<std::uint32_t> decoded;  // the addresses
  BlockInfo operator()(std::uint32_t address, std::uint32_t size) {
    decoded.push_back(address);
    return BlockInfo{.size = size, .instructions = size / 2};
  }
};

TEST(BlockCache, DecodesABlockOnceWhereverTheFlashIsSeen) {
  BlockCache cache(kMap);
  CountingDecode decode;
  const auto get = [&](std::uint32_t address, std::uint32_t size) {
    return cache.get(address, size, [&](std::uint32_t a, std::uint32_t s) { return decode(a, s); });
  };
  EXPECT_EQ(get(0x0800'0100, 8).instructions, 4u);
  EXPECT_EQ(get(0x0800'0100, 8).instructions, 4u);
  EXPECT_EQ(get(0x0000'0100, 8).instructions, 4u) << "the alias shares the flash's entry";
  EXPECT_EQ(decode.decoded, (std::vector<std::uint32_t>{0x0800'0100}));

  EXPECT_EQ(get(0x0800'0100, 4).instructions, 2u) << "the engine split the block elsewhere";
  EXPECT_EQ(get(0x2000'0010, 6).instructions, 3u);
  EXPECT_EQ(get(0x2000'0010, 6).instructions, 3u);
  EXPECT_EQ(decode.decoded, (std::vector<std::uint32_t>{0x0800'0100, 0x0800'0100, 0x2000'0010}));
}

TEST(BlockCache, ForgetsTheBlocksThatMayHoldChangedBytes) {
  BlockCache cache(kMap);
  CountingDecode decode;
  const auto get = [&](std::uint32_t address) {
    cache.get(address, 8, [&](std::uint32_t a, std::uint32_t s) { return decode(a, s); });
  };
  get(0x0800'0100);              // may hold the changed byte
  get(0x0800'1F00);              // after it
  cache.forget(0x0000'0104, 2);  // through the alias
  decode.decoded.clear();
  get(0x0800'0100);
  get(0x0800'1F00);
  EXPECT_EQ(decode.decoded, (std::vector<std::uint32_t>{0x0800'0100}));
}

}  // namespace
}  // namespace corvane::sim
