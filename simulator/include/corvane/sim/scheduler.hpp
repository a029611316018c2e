// The one owner of simulated time and of future events.
//
// The CPU advances time as it executes (set_now), then runs every event that has come due
// (run_due). Models schedule what they know will happen later: a UART frame finishing, an SPI frame
// finishing, a radio packet arriving. A model whose status a guest polls and that knows when the
// status will change calls note_ready_at(), which lets the CPU skip the busy-wait in one jump.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "corvane/sim/sim_time.hpp"

namespace corvane::sim {

class Scheduler {
 public:
  using Callback = std::function<void()>;
  using EventId = std::uint64_t;

  SimTime now() const { return now_; }

  // Moves the clock forward; never backwards. Does not run events (see run_due).
  void set_now(SimTime t);
  // Power-on: time back to 0, every event and hint dropped. Event ids keep counting, so a model
  // cancelling an id from before the restart cancels nothing.
  void restart();

  EventId at(SimTime when, Callback callback);
  EventId after(SimTime delay, Callback callback) { return at(now_ + delay, std::move(callback)); }
  // Cancelling an event that already ran or was cancelled is a no-op.
  void cancel(EventId id);

  // Asked after every register access: with a live event on top, one comparison.
  std::optional<SimTime> next_deadline() const {
    if (!heap_.empty() && live(heap_.front())) return heap_.front().when;
    return next_deadline_pruned();
  }
  // The same as a plain time: `none` when nothing is scheduled. The CPU's per-access question,
  // without an optional travelling through memory.
  SimTime next_deadline_or(SimTime none) const {
    if (heap_.empty()) return none;
    if (live(heap_.front())) return heap_.front().when;
    return next_deadline_pruned().value_or(none);
  }

  // Runs, in time order (ties in scheduling order), every event due at or before now().
  // An event may schedule further events; those due by now() run in the same call.
  void run_due();

  // Moves to `t` and runs every event due by then, each at its own time (now() equals the event's
  // time while its callback runs).
  void advance_to(SimTime t);

  // Busy-wait hints: a model tells the CPU that the status the guest just read cannot change before
  // `t`. The CPU takes the earliest hint since it last cleared them.
  void note_ready_at(SimTime t);
  std::optional<SimTime> ready_hint() const { return ready_hint_; }
  void clear_ready_hint() { ready_hint_.reset(); }

 private:
  // The queue is a binary min-heap of (time, id) over a pool of callback slots: scheduling and
  // running an event allocate nothing once the pool has grown to the most events pending at once.
  // An id holds its scheduling order in the high bits and its slot in the low ones; a cancelled
  // event frees its slot at once and leaves a stale heap entry (its id no longer the slot's),
  // dropped when it reaches the top or when stale entries outnumber live ones.
  static constexpr unsigned kSlotBits = 20;  // a million events pending at once; 2^44 scheduled in all
  static constexpr EventId kSlotMask = (EventId{1} << kSlotBits) - 1;
  static constexpr EventId kNoEvent = 0;

  struct Entry {
    SimTime when;
    EventId id;
    bool operator>(const Entry& other) const {
      return when != other.when ? when > other.when : id > other.id;
    }
  };
  struct Slot {
    EventId id = kNoEvent;  // the event the slot holds, kNoEvent when free
    Callback callback;
  };

  bool live(const Entry& entry) const { return slots_[entry.id & kSlotMask].id == entry.id; }
  // Drops stale entries from the top of the heap.
  void prune() const;
  std::optional<SimTime> next_deadline_pruned() const;
  void pop_top() const;
  void free_slot(std::size_t slot);
  void compact();

  SimTime now_ = 0;
  EventId next_sequence_ = 1;
  mutable std::vector<Entry> heap_;
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> free_slots_;
  std::size_t live_count_ = 0;
  std::optional<SimTime> ready_hint_;
};

}  // namespace corvane::sim
