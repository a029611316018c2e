// The idle-loop detector on scripted reads: which loops it calls idle, and how rarely it asks for
// the core's registers. No engine: the core state comes from the script.
#include "corvane/sim/core/loop_detector.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace corvane::sim {
namespace {

const int kStatus = 0;  // a register's identity: only its address matters
const int kOther = 0;

struct Core {
  std::uint32_t pc = 0x0800'0200;
  CoreState state{};
  unsigned looks = 0;
  std::pair<std::uint32_t, CoreState> operator()() {
    ++looks;
    return {pc, state};
  }
};

// Reads the status `times` times with the same result; the turn on which the detector said idle,
// 0 for none.
unsigned read_until_idle(LoopDetector& loops, Core& core, unsigned times, std::uint32_t value = 0) {
  for (unsigned turn = 1; turn <= times; ++turn) {
    if (loops.plain_read(&kStatus, 0x08, value, turn, std::ref(core))) return turn;
  }
  return 0;
}

TEST(LoopDetector, ARepeatedReadWithNothingChangedIsIdleOnTheEighthTurn) {
  LoopDetector loops;
  Core core;
  EXPECT_EQ(read_until_idle(loops, core, 20), 8u);
  EXPECT_EQ(core.looks, 2u) << "the core is looked at on the 4th and the 8th read only";
  EXPECT_EQ(loops.loop_pc(), core.pc);
  EXPECT_EQ(loops.loop_since(), 1u);
  EXPECT_EQ(read_until_idle(loops, core, 20), 7u) << "after idling, the watch starts afresh";
}

TEST(LoopDetector, ALoopThatChangesSomethingIsNotIdle) {
  struct Case {
    const char* name;
    std::function<void(LoopDetector&, Core&, unsigned turn)> between;  // after each read
  };
  const Case cases[] = {
      {"a register counts", [](LoopDetector&, Core& core, unsigned turn) { core.state[0] = turn; }},
      {"the status reads another value in between",
       [](LoopDetector& loops, Core& core, unsigned turn) {
         loops.plain_read(&kStatus, 0x08, 1, turn, std::ref(core));
       }},
      {"the guest writes a register", [](LoopDetector& loops, Core&, unsigned) { loops.written(); }},
      {"another register is read in between",
       [](LoopDetector& loops, Core& core, unsigned turn) {
         loops.plain_read(&kOther, 0x0C, 0, turn, std::ref(core));
       }},
      {"a timed poll in between",
       [](LoopDetector& loops, Core&, unsigned) { loops.timed_poll(0x0800'0300); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopDetector loops;
    Core core;
    for (unsigned turn = 1; turn <= 64; ++turn) {
      ASSERT_FALSE(loops.plain_read(&kStatus, 0x08, 0, turn, std::ref(core))) << "turn " << turn;
      c.between(loops, core, turn);
    }
  }
}

TEST(LoopDetector, ATimedPollWaitsFromItsSecondReadFromTheSameInstruction) {
  LoopDetector loops;
  EXPECT_FALSE(loops.timed_poll(0x100));
  EXPECT_TRUE(loops.timed_poll(0x100));
  EXPECT_FALSE(loops.timed_poll(0x104)) << "another instruction starts again";
  EXPECT_TRUE(loops.timed_poll(0x104));
  loops.written();
  EXPECT_FALSE(loops.timed_poll(0x104)) << "a write in between starts again";
}

TEST(LoopDetector, AYieldReachedAgainWithTheSameStateIsIdle) {
  LoopDetector loops;
  CoreState state{};
  EXPECT_FALSE(loops.yield(0x200, state, 1));
  EXPECT_TRUE(loops.yield(0x200, state, 2));
  state[3] = 1;
  EXPECT_FALSE(loops.yield(0x200, state, 3)) << "a register changed";
  EXPECT_FALSE(loops.yield(0x204, state, 4)) << "another yield";
  EXPECT_TRUE(loops.yield(0x204, state, 5));
}

}  // namespace
}  // namespace corvane::sim
