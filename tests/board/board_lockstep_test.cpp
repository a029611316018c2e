// Two boards running the receiver image on one time line: the air's events run with every board at
// their time, a run cut short by a stop goes on as if it had not been cut, and boards that idle
// cost a round only when one of them wakes up.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "corvane/sim/board/board.hpp"
#include "corvane/sim/board/board_lockstep.hpp"
#include "corvane/sim/board/corvane_board.hpp"
#include "corvane/sim/radio/air.hpp"

namespace corvane::sim {
namespace {

struct TwoReceivers {
  TwoReceivers() {
    for (Board* board : {&first, &second}) {
      board->machine().load(CORVANE_IMAGE);
      board->fit_radio(&air);
      lockstep.add(board->machine());
    }
  }
  std::array<SimTime, 2> times() const { return {first.machine().now(), second.machine().now()}; }

  Scheduler air_time;
  Diagnostics air_diagnostics;
  radio::Air air{air_time, air_diagnostics};
  Board first{kCorvaneBoard};
  Board second{kCorvaneBoard};
  BoardLockstep lockstep{air_time};
};

TEST(BoardLockstep, EveryBoardIsAtAnAirEventsTimeWhenItRuns) {
  TwoReceivers boards;
  // During the bring-up (both CPUs busy on SPI), between idle lines (both asleep) and at odd times.
  const std::vector<SimTime> times = {300 * kMicrosecond, 2'345'678'901, 12'345'678'000, 700 * kMillisecond};
  struct Seen {
    SimTime air;
    std::array<SimTime, 2> boards;
  };
  std::vector<Seen> seen;
  for (const SimTime t : times)
    boards.air_time.at(t, [&] { seen.push_back({boards.air_time.now(), boards.times()}); });
  ASSERT_EQ(boards.lockstep.run_for(kSecond).outcome, RunOutcome::elapsed);
  ASSERT_EQ(seen.size(), times.size());
  for (std::size_t i = 0; i < times.size(); ++i) {
    EXPECT_EQ(seen[i].air, times[i]);
    for (const SimTime board : seen[i].boards) {
      EXPECT_GE(board, times[i]) << "a board behind the air at event " << i;
      // A board stops at the first block boundary at or after the round's end.
      EXPECT_LT(board - times[i], 5 * kMicrosecond) << "a board ahead of the air at event " << i;
    }
  }
  EXPECT_EQ(boards.lockstep.now(), kSecond);
}

TEST(BoardLockstep, ARunCutByStopsEndsAsOneRunDoes) {
  TwoReceivers whole;
  TwoReceivers cut;
  // The second board asks to stop at every console byte: the round goes on from it next time.
  unsigned stops = 0;
  cut.second.on_console([&](std::uint8_t, SimTime) { cut.second.machine().request_stop(); });
  const SimTime end = 600 * kMillisecond;
  ASSERT_EQ(whole.lockstep.run_for(end).outcome, RunOutcome::elapsed);
  while (cut.lockstep.now() < end) {
    const BoardLockstep::Result result = cut.lockstep.run_for(end - cut.lockstep.now());
    if (result.outcome == RunOutcome::stopped) {
      EXPECT_EQ(result.board, 1u);
      ASSERT_TRUE(cut.lockstep.round_end().has_value());
      EXPECT_GE(cut.first.machine().now(), *cut.lockstep.round_end()) << "the first board ran the round out";
      ++stops;
    } else {
      ASSERT_EQ(result.outcome, RunOutcome::elapsed);
    }
  }
  EXPECT_GT(stops, 50u) << "the bring-up line and two idle lines";
  for (auto [a, b] : {std::pair{&whole.first, &cut.first}, std::pair{&whole.second, &cut.second}}) {
    EXPECT_EQ(a->console(), b->console());
    EXPECT_EQ(a->machine().instructions(), b->machine().instructions());
    EXPECT_EQ(a->machine().now(), b->machine().now());
  }
}

TEST(BoardLockstep, IdleBoardsRunARoundPerWakeUpNotPerLookahead) {
  TwoReceivers boards;
  ASSERT_EQ(boards.lockstep.run_for(100 * kMillisecond).outcome, RunOutcome::elapsed);
  const std::uint64_t before = boards.lockstep.rounds();
  ASSERT_EQ(boards.lockstep.run_for(kSecond).outcome, RunOutcome::elapsed);
  // Both wait in a 1 ms SysTick delay loop: about a round per millisecond, where rounds of the
  // lookahead (130 us) would be 7692.
  EXPECT_LT(boards.lockstep.rounds() - before, 1'500u);
}

}  // namespace
}  // namespace corvane::sim
