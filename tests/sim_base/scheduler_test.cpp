#include "corvane/sim/scheduler.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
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

TEST(Scheduler, AnIdThatRanOrWasDroppedCancelsNothingLater) {
  // Slots are reused: the id of an event that ran, was cancelled or was dropped by a restart must
  // not cancel the event that took its slot.
  Scheduler scheduler;
  std::string order;
  const auto ran = scheduler.at(10, [&] { order += 'a'; });
  scheduler.advance_to(10);
  const auto cancelled = scheduler.at(15, [&] { order += 'x'; });
  scheduler.cancel(cancelled);
  const auto dropped = scheduler.at(20, [&] { order += 'y'; });
  scheduler.restart();
  scheduler.at(5, [&] { order += 'b'; });
  scheduler.at(6, [&] { order += 'c'; });
  scheduler.cancel(ran);
  scheduler.cancel(cancelled);
  scheduler.cancel(dropped);
  scheduler.advance_to(30);
  EXPECT_EQ(order, "abc");
}

TEST(Scheduler, RunsWhatAPlainListWouldUnderRandomSchedulingAndCancelling) {
  // The same random mix of scheduling, cancelling (live, run and cancelled ids alike) and
  // advancing, against a list searched from end to end.
  struct Planned {
    SimTime when;
    std::uint64_t order;
    int label;
    bool pending;
  };
  Scheduler scheduler;
  std::vector<Planned> plan;
  std::vector<Scheduler::EventId> ids;
  std::vector<std::pair<SimTime, int>> ran, expected;
  std::mt19937_64 random(7);
  for (int step = 0; step < 20000; ++step) {
    const unsigned op = random() % 10;
    if (op < 6) {
      // Far-off events now and then, so that cancelled ones pile up in the queue.
      const SimTime when = scheduler.now() + random() % (op == 0 ? 100000 : 300);
      const int label = step;
      ids.push_back(scheduler.at(when, [&, label] { ran.emplace_back(scheduler.now(), label); }));
      plan.push_back({when, plan.size(), label, true});
    } else if (op < 9) {
      const std::size_t pick = random() % ids.size();
      scheduler.cancel(ids[pick]);
      plan[pick].pending = false;
    } else {
      const SimTime to = scheduler.now() + random() % 500;
      scheduler.advance_to(to);
      std::vector<Planned*> due;
      for (Planned& p : plan) {
        if (p.pending && p.when <= to) due.push_back(&p);
      }
      std::sort(due.begin(), due.end(), [](const Planned* a, const Planned* b) {
        return a->when != b->when ? a->when < b->when : a->order < b->order;
      });
      for (Planned* p : due) {
        expected.emplace_back(p->when, p->label);
        p->pending = false;
      }
      ASSERT_EQ(ran, expected) << "after step " << step;
    }
  }
  EXPECT_GT(ran.size(), 5000u);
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
