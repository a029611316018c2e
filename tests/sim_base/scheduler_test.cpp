#include "corvane/sim/scheduler.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::sim {
namespace {

TEST(Scheduler, RunsDueEventsInTimeOrderWithTiesInSchedulingOrder) {
  Scheduler scheduler;
  std::string order;
  scheduler.at(30, [&] { order += 'c'; });
  scheduler.at(10, [&] { order += 'a'; });
  scheduler.at(30, [&] { order += 'd'; });
  scheduler.at(20, [&] { order += 'b'; });
  scheduler.at(40, [&] { order += 'x'; });

  scheduler.set_now(30);
  scheduler.run_due();

  EXPECT_EQ(order, "abcd");
  EXPECT_EQ(scheduler.next_deadline(), 40u);
}

TEST(Scheduler, AdvanceToRunsEachEventAtItsOwnTime) {
  Scheduler scheduler;
  std::vector<SimTime> seen;
  scheduler.at(5, [&] { seen.push_back(scheduler.now()); });
  scheduler.at(12, [&] {
    seen.push_back(scheduler.now());
    // A follow-up that falls inside the same advance also runs, at its own time.
    scheduler.after(3, [&] { seen.push_back(scheduler.now()); });
  });

  scheduler.advance_to(100);

  EXPECT_EQ(seen, (std::vector<SimTime>{5, 12, 15}));
  EXPECT_EQ(scheduler.now(), 100u);
  EXPECT_FALSE(scheduler.next_deadline().has_value());
}

TEST(Scheduler, CancelledEventNeverRunsAndCancellingTwiceIsHarmless) {
  Scheduler scheduler;
  int runs = 0;
  const auto id = scheduler.at(10, [&] { ++runs; });
  scheduler.cancel(id);
  scheduler.cancel(id);
  scheduler.advance_to(20);
  EXPECT_EQ(runs, 0);
}

TEST(Scheduler, TimeNeverRunsBackwards) {
  Scheduler scheduler;
  scheduler.set_now(50);
  scheduler.set_now(20);
  EXPECT_EQ(scheduler.now(), 50u);

  // An event asked for in the past is due at once.
  bool ran = false;
  scheduler.at(10, [&] { ran = true; });
  EXPECT_EQ(scheduler.next_deadline(), 50u);
  scheduler.run_due();
  EXPECT_TRUE(ran);
}

TEST(Scheduler, ReadyHintKeepsTheEarliestUntilCleared) {
  Scheduler scheduler;
  EXPECT_FALSE(scheduler.ready_hint().has_value());
  scheduler.note_ready_at(900);
  scheduler.note_ready_at(400);
  scheduler.note_ready_at(700);
  EXPECT_EQ(scheduler.ready_hint(), 400u);
  scheduler.clear_ready_hint();
  EXPECT_FALSE(scheduler.ready_hint().has_value());
}

}  // namespace
}  // namespace corvane::sim
