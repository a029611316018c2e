// The end of a run is no event: the board run in slices (as --realtime runs it, 2 ms at a time) or
// in one go leaves every console byte at the same simulated time, so that virtual time never
// depends on how the wall clock cut the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <utility>
#include <vector>

#include "board.hpp"

namespace {

using corvane::sim::kMillisecond;
using corvane::sim::SimTime;

using ConsoleBytes = std::vector<std::pair<char, SimTime>>;

ConsoleBytes console_in_slices(SimTime total, SimTime slice) {
  corvane::app::RunOptions options;
  options.image = CORVANE_IMAGE;
  options.scenario = CORVANE_DEMO_SCENARIO;
  corvane::app::BuiltBoard built = corvane::app::build_board(options);
  ConsoleBytes bytes;
  built.board->on_console(
      [&](std::uint8_t byte, SimTime when) { bytes.emplace_back(static_cast<char>(byte), when); });
  corvane::sim::Machine& machine = built.board->machine();
  while (machine.now() < total) machine.run_for(std::min(slice, total - machine.now()));
  return bytes;
}

TEST(RunSlices, SlicesDoNotShiftSimulatedTime) {
  ASSERT_TRUE(std::filesystem::exists(CORVANE_IMAGE)) << "build the firmware preset first";
  const SimTime total = 1200 * kMillisecond;  // bring-up, idle lines and the demo's bursts
  const ConsoleBytes whole = console_in_slices(total, total);
  ASSERT_GT(whole.size(), 500u);
  const std::pair<const char*, SimTime> slicings[] = {
      {"--realtime's 2 ms slices", 2 * kMillisecond},
      {"the free run's 100 ms slices", 100 * kMillisecond},
      {"odd slices", 1370 * corvane::sim::kMicrosecond + 17},
  };
  for (const auto& [name, slice] : slicings) {
    SCOPED_TRACE(name);
    const ConsoleBytes sliced = console_in_slices(total, slice);
    ASSERT_EQ(sliced.size(), whole.size());
    for (std::size_t i = 0; i < whole.size(); ++i)
      ASSERT_EQ(sliced[i], whole[i]) << "console byte " << i << " at " << whole[i].second << " ps in one run";
  }
}

}  // namespace
