// Fuzz boots on faulty target images and on the real image: each kind of violation is found and
// reported in one line that names what went wrong, and a boot replays exactly.
#include "corvane/sim/fuzz/fuzz_rig.hpp"

#include <gtest/gtest.h>

#include "corvane/sim/fuzz/fuzz_run.hpp"
#include "target_images.hpp"

namespace corvane::sim::fuzz {
namespace {

TEST(FuzzRun, FindsEachKindOfViolationWithinTheFirstHundredBoots) {
  struct Case {
    const char* name;
    std::string image;
    SimTime quiet_limit;
    // All of these fragments must occur in the report. Values that may vary are left out: the
    // stack case matches the text on either side of the stack pointer's digits.
    std::vector<std::string> report_holds;
  };
  const Case cases[] = {
      {"payload read trusting the chip's width",
       testing::target_image("trusting_payload_read"),
       600 * kMillisecond,
       {"fault: write past the end of .bss into the heap reservation",
        "in (anonymous namespace)::read_payload("}},
      {"stack growing into the heap reservation",
       testing::target_image("stack_overflow"),
       600 * kMillisecond,
       {"fault: stack overflow: the stack (sp 0x", ") grew into the heap reservation"}},
      {"console text the firmware never prints",
       testing::target_image("exceptions"),
       600 * kMillisecond,
       {"console: not a firmware text: \"e\""}},
      {"quiet longer than the limit (the real image's 500 ms idle wait against 100 ms)",
       CORVANE_IMAGE,
       100 * kMillisecond,
       {"hang: no console or SPI byte from "}},
  };
  // The cases differ in image and quiet limit only; the other settings keep their defaults.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TARGET_IMAGE_EXISTS(c.image);
    FuzzSettings settings;
    settings.image = c.image;
    settings.quiet_limit = c.quiet_limit;
    const RunSummary summary = run_fuzz(settings, 100, 2);
    // This must be fatal, since the lines below dereference first_violation.
    ASSERT_TRUE(summary.first_violation);
    // Boots are numbered from 0, so 100 boots have the numbers 0 to 99.
    EXPECT_LT(summary.first_violation->boot, 100u);
    for (const std::string& part : c.report_holds) {
      EXPECT_NE(summary.first_violation->violation->find(part), std::string::npos)
          << *summary.first_violation->violation;
    }
  }
}

// A boot's result may depend on the settings and its number only. State left over from an earlier
// boot on the same rig would show up as a difference between the two results.
TEST(FuzzRun, ABootReplaysExactlyOnAFreshMachineAndAfterOtherBoots) {
  FuzzSettings settings;
  settings.image = CORVANE_IMAGE;
  ASSERT_TARGET_IMAGE_EXISTS(settings.image);
  FuzzRig fresh(settings, nullptr, nullptr);
  const BootResult first = fresh.run_boot(7);
  FuzzRig reused(settings, nullptr, nullptr);
  // Boots 0 to 6 run first, so boot 7 is the eighth on this rig and the first on the other.
  for (std::uint64_t boot = 0; boot < 7; ++boot) reused.run_boot(boot);
  const BootResult again = reused.run_boot(7);
  // Two boots that did nothing would compare equal, so the first must have clocked some bytes.
  EXPECT_GT(first.spi_bytes, 0u);
  EXPECT_EQ(first.spi_bytes, again.spi_bytes);
  EXPECT_EQ(first.lines_checked, again.lines_checked);
  EXPECT_EQ(first.stack_bytes, again.stack_bytes);
  // The violation is compared as well: both boots have none, or both have the same text.
  EXPECT_EQ(first.violation, again.violation);
}

TEST(FuzzRun, TheRealImageSurvivesGarbageAndTheSummaryAddsUp) {
  FuzzSettings settings;
  settings.image = CORVANE_IMAGE;
  ASSERT_TARGET_IMAGE_EXISTS(settings.image);
  const RunSummary summary = run_fuzz(settings, 40, 2);
  EXPECT_FALSE(summary.first_violation) << *summary.first_violation->violation;
  EXPECT_EQ(summary.boots, 40u);
  // The total must exceed 4000 bytes over the 40 boots. It is a sum, so it does not prove the
  // figure for each single boot.
  EXPECT_GT(summary.spi_bytes, 40u * 100) << "bring-up alone clocks about a hundred bytes";
  // The bound is strict: one line from each of the 40 boots would give exactly 40 and fail.
  EXPECT_GT(summary.lines_checked, 40u) << "at least the bring-up line of each boot";
  EXPECT_GT(summary.deepest_stack, 0u);
  // 0x400 is 1024 bytes, the value the memory layout test requires of _Min_Stack_Size.
  EXPECT_LT(summary.deepest_stack, 0x400u) << "the main stack reservation";
}

}  // namespace
}  // namespace corvane::sim::fuzz
