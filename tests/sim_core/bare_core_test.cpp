// The core with no chip around it: memory, its own devices and nothing on the bus. Target images
// whose start-up touches no peripheral run on it as far as their fault, and the fault line is the
// same as on the board.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "corvane/sim/core/machine.hpp"
#include "target_images.hpp"
#include "test_chip.hpp"

namespace corvane::sim {
namespace {

class BareCore : public ::testing::Test {
 protected:
  void load(const char* name) {
    const std::string path = testing::target_image(name);
    ASSERT_TARGET_IMAGE_EXISTS(path);
    machine_.load(path);
  }
  Machine machine_{testing::test_chip()};
};

TEST_F(BareCore, FaultLineNamesThePcAndItsFunction) {
  ASSERT_NO_FATAL_FAILURE(load("undefined_instruction"));
  ASSERT_EQ(machine_.run_for(kSecond), RunOutcome::fault);
  const std::uint32_t udf = *machine_.image().symbol_address("main");  // the udf is main's first instruction
  char expected[96];
  std::snprintf(expected, sizeof expected,
                "fault: undefined instruction 0xde00 at 0x%08x (pc 0x%08x in main)", udf, udf);
  EXPECT_EQ(machine_.fault_line(), expected);
}

TEST_F(BareCore, StackOverflowIsCaughtInTheHeapReservationTheImageDeclares) {
  ASSERT_NO_FATAL_FAILURE(load("stack_overflow"));
  ASSERT_EQ(machine_.run_for(kSecond), RunOutcome::fault);
  const std::uint32_t end = *machine_.image().symbol_address("_end");
  const std::uint32_t heap = *machine_.image().symbol_address("_Min_Heap_Size");
  EXPECT_GE(machine_.fault()->address, end);
  EXPECT_LT(machine_.fault()->address, end + heap);
}

TEST_F(BareCore, StoresBesideTheHeapReservationLandAlsoAfterTheHostWroteTheirPage) {
  ASSERT_NO_FATAL_FAILURE(load("guarded_page_stores"));
  const ElfImage& image = machine_.image();
  const auto at = [&](const char* symbol) { return image.symbol_address(symbol).value(); };
  // The point of the image: its data shares the RAM page of the heap reservation.
  ASSERT_EQ(at("counter") / 1024, at("_end") / 1024);
  ASSERT_EQ(machine_.run_for(kMillisecond), RunOutcome::elapsed) << machine_.fault_line();

  const auto bytes = [&](std::uint32_t address, std::size_t size) {
    std::vector<std::uint8_t> out(size);
    EXPECT_TRUE(machine_.read_memory(address, out.data(), size));
    return out;
  };
  EXPECT_EQ(bytes(at("bytes"), 4), (std::vector<std::uint8_t>{0xA0, 0xA1, 0xA2, 0xA3}));
  EXPECT_EQ(bytes(at("halves"), 4), (std::vector<std::uint8_t>{0xEF, 0xBE, 0xFE, 0xCA}));
  EXPECT_EQ(bytes(at("doubleword"), 8),
            (std::vector<std::uint8_t>{0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01}));
  EXPECT_EQ(bytes(at("unaligned") + 1, 4), (std::vector<std::uint8_t>{0xEF, 0xBE, 0xAD, 0xDE}));
  EXPECT_EQ(machine_.read_word(at("data_word")), 0x11223345u);
  EXPECT_GT(machine_.read_word(at("counter")), 0u);

  // A debugger's write to the page, then the core's own stores go on landing.
  ASSERT_TRUE(machine_.write_word(at("counter"), 7));
  ASSERT_EQ(machine_.run_for(kMillisecond), RunOutcome::elapsed) << machine_.fault_line();
  EXPECT_GT(machine_.read_word(at("counter")), 7u);
}

TEST_F(BareCore, AnAccessToWhereTheChipWouldBeIsReportedAsUnclaimed) {
  // With no bus attached, the USART2 address of the board is nothing at all.
  ASSERT_NO_FATAL_FAILURE(load("exceptions"));
  ASSERT_EQ(machine_.run_for(kSecond), RunOutcome::fault);
  EXPECT_NE(machine_.fault_line().find("peripheral address no model claims at 0x4002"), std::string::npos)
      << machine_.fault_line();
}

TEST_F(BareCore, StackPointerWritesDropBitsOneAndZero) {
  ASSERT_NO_FATAL_FAILURE(load("odd_stack_pointer"));
  ASSERT_EQ(machine_.run_for(kMillisecond), RunOutcome::elapsed) << machine_.fault_line();
  const std::uint32_t after_mov = machine_.read_word(*machine_.image().symbol_address("sp_after_mov"));
  const std::uint32_t after_msr = machine_.read_word(*machine_.image().symbol_address("sp_after_msr"));
  EXPECT_EQ(after_mov & 3u, 0u);
  EXPECT_EQ(after_msr & 3u, 0u);
  EXPECT_EQ(after_mov - after_msr, 64u) << "SP - 61 and SP - 125, each rounded down to a word";
}

TEST_F(BareCore, InitialStackPointerDropsBitsOneAndZero) {
  ASSERT_NO_FATAL_FAILURE(load("odd_stack_pointer"));
  const std::uint32_t top = machine_.read_word(machine_.memory().flash_base);
  const std::uint32_t odd = top - 5;  // bits 1:0 set, one word below the top
  ASSERT_TRUE(machine_.debug_write(machine_.memory().flash_base, reinterpret_cast<const std::uint8_t*>(&odd),
                                   sizeof odd));
  machine_.reset();
  EXPECT_EQ(machine_.core_register(Machine::CoreRegister::sp), top - 8);
  EXPECT_EQ(machine_.run_for(kMillisecond), RunOutcome::elapsed) << machine_.fault_line();
}

TEST_F(BareCore, AnExceptionSavesAndRestoresTheFpContextInAnExtendedFrame) {
  ASSERT_NO_FATAL_FAILURE(load("fp_context"));
  ASSERT_EQ(machine_.run_for(kMillisecond), RunOutcome::elapsed) << machine_.fault_line();
  const ElfImage& image = machine_.image();
  const auto word = [&](const char* symbol, std::uint32_t index = 0) {
    return machine_.read_word(*image.symbol_address(symbol) + 4 * index);
  };
  EXPECT_EQ(word("exc_return_seen"), 0xFFFFFFE9u) << "thread mode, main stack, extended frame";
  EXPECT_EQ(word("stacked_s0"), 0x100u);
  EXPECT_EQ(word("stacked_fpscr"), 0x00C00000u);
  for (std::uint32_t n = 0; n < 16; ++n) {
    SCOPED_TRACE("s" + std::to_string(n));
    EXPECT_EQ(word("after", n), n == 1 ? 0x5151u : 0x100u + n) << "S1 as the handler wrote it into the frame";
  }
  EXPECT_EQ(word("after", 16), 0x00C00000u) << "FPSCR";
}

TEST(BareCoreRam, PowerOnFillIsTheSameWithOrWithoutAnImage) {
  // A debugger that loads the image itself (no image at start) sees the RAM a board with the image
  // starts with: the seeded pattern, or zeros.
  const std::string image = testing::target_image("exceptions");
  ASSERT_TARGET_IMAGE_EXISTS(image);
  for (const std::optional<std::uint64_t> seed :
       {std::optional<std::uint64_t>{7}, std::optional<std::uint64_t>{}}) {
    for (const bool with_image : {true, false}) {
      SCOPED_TRACE(std::string(with_image ? "with" : "without") + " an image, " + (seed ? "seed 7" : "zero"));
      Machine machine{testing::test_chip()};
      machine.set_ram_fill(seed);
      if (with_image) {
        machine.load(image);
      } else {
        machine.start_erased();
      }
      const MemoryMap& m = machine.memory();
      for (const std::uint32_t at :
           {m.sram1_base, m.sram1_base + m.sram1_size / 2, m.sram1_base + m.sram1_size - 4}) {
        EXPECT_EQ(machine.read_word(at), seed ? Machine::ram_pattern_word(*seed, at) : 0u) << std::hex << at;
      }
    }
  }
}

}  // namespace
}  // namespace corvane::sim
