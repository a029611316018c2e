// The real image's start-up code against RAM that is not zero at power-on (the machine fills it
// with a seeded pattern, as real SRAM holds garbage): at `main`, every word of .bss is zero and
// .data holds its image from flash; and again after a reset that follows a run, when RAM holds
// whatever the firmware left there.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "corvane/sim/board/board.hpp"
#include "corvane/sim/board/corvane_board.hpp"

namespace corvane::sim {
namespace {

struct Sections {
  std::uint32_t data_start, data_end, data_image, bss_start, bss_end;
};

Sections sections_of(const ElfImage& image) {
  return {*image.symbol_address("_sdata"), *image.symbol_address("_edata"), *image.symbol_address("_sidata"),
          *image.symbol_address("_sbss"), *image.symbol_address("_ebss")};
}

std::vector<std::uint32_t> words(const Machine& machine, std::uint32_t begin, std::uint32_t end) {
  std::vector<std::uint32_t> out((end - begin) / 4);
  EXPECT_TRUE(machine.read_memory(begin, out.data(), out.size() * 4));
  return out;
}

void expect_start_up_done(Machine& machine, const char* when) {
  SCOPED_TRACE(when);
  const Sections s = sections_of(machine.image());
  machine.stop_at(*machine.image().symbol_address("main"));
  ASSERT_EQ(machine.run_for(100 * kMillisecond), RunOutcome::stopped)
      << "main not reached. " << machine.fault_line();
  machine.stop_at(std::nullopt);
  const auto bss = words(machine, s.bss_start, s.bss_end);
  for (std::size_t i = 0; i < bss.size(); ++i) {
    EXPECT_EQ(bss[i], 0u) << ".bss word at 0x" << std::hex << s.bss_start + 4 * i << " not zeroed";
  }
  EXPECT_EQ(words(machine, s.data_start, s.data_end),
            words(machine, s.data_image, s.data_image + (s.data_end - s.data_start)))
      << ".data not copied from its image in flash";
}

TEST(StartUpMemory, ZeroesBssAndCopiesDataAtPowerOnAndAfterAReset) {
  const std::string path = CORVANE_IMAGE;
  ASSERT_TRUE(std::filesystem::exists(path)) << path << " is missing: build the firmware preset first";
  Board board{kCorvaneBoard};
  Machine& machine = board.machine();
  machine.load(path);
  const Sections s = sections_of(machine.image());
  ASSERT_GT(s.bss_end, s.bss_start);
  ASSERT_GT(s.data_end, s.data_start) << "the image has initialised data to copy";
  for (const std::uint32_t word : words(machine, s.bss_start, s.bss_end)) {
    ASSERT_NE(word, 0u) << "RAM at power-on holds the pattern, not zeros";
  }
  expect_start_up_done(machine, "power-on");

  // The firmware writes its globals while it runs; a reset keeps RAM as it is.
  ASSERT_EQ(machine.run_for(200 * kMillisecond), RunOutcome::elapsed) << machine.fault_line();
  machine.reset();
  expect_start_up_done(machine, "reset after a run");
}

}  // namespace
}  // namespace corvane::sim
