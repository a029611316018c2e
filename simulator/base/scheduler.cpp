#include "corvane/sim/scheduler.hpp"

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace corvane::sim {

void Scheduler::set_now(SimTime t) {
  if (t > now_) now_ = t;
}

void Scheduler::restart() {
  now_ = 0;
  heap_.clear();
  free_slots_.clear();
  // Slots keep their callbacks' storage; every one is free again, its id gone.
  for (std::size_t slot = slots_.size(); slot-- > 0;) {
    slots_[slot].id = kNoEvent;
    slots_[slot].callback = nullptr;
    free_slots_.push_back(static_cast<std::uint32_t>(slot));
  }
  live_count_ = 0;
  ready_hint_.reset();
}

Scheduler::EventId Scheduler::at(SimTime when, Callback callback) {
  // An event asked for in the past happens now: time never runs backwards.
  if (when < now_) when = now_;
  std::size_t slot;
  if (!free_slots_.empty()) {
    slot = free_slots_.back();
    free_slots_.pop_back();
  } else {
    slot = slots_.size();
    if (slot > kSlotMask) throw std::length_error("Scheduler: too many events pending at once");
    slots_.emplace_back();
  }
  const EventId id = next_sequence_++ << kSlotBits | slot;
  slots_[slot].id = id;
  slots_[slot].callback = std::move(callback);
  ++live_count_;
  heap_.push_back(Entry{when, id});
  std::push_heap(heap_.begin(), heap_.end(), std::greater<>{});
  return id;
}

void Scheduler::free_slot(std::size_t slot) {
  slots_[slot].id = kNoEvent;
  free_slots_.push_back(static_cast<std::uint32_t>(slot));
  --live_count_;
}

void Scheduler::cancel(EventId id) {
  const std::size_t slot = id & kSlotMask;
  if (id == kNoEvent || slot >= slots_.size() || slots_[slot].id != id) return;
  slots_[slot].callback = nullptr;
  free_slot(slot);
  // Stale entries cost a comparison each until they reach the top; many far-off ones go at once.
  if (heap_.size() > 64 && heap_.size() > 4 * live_count_) compact();
}

void Scheduler::compact() {
  std::erase_if(heap_, [this](const Entry& entry) { return !live(entry); });
  std::make_heap(heap_.begin(), heap_.end(), std::greater<>{});
}

void Scheduler::pop_top() const {
  std::pop_heap(heap_.begin(), heap_.end(), std::greater<>{});
  heap_.pop_back();
}

void Scheduler::prune() const {
  while (!heap_.empty() && !live(heap_.front())) pop_top();
}

std::optional<SimTime> Scheduler::next_deadline_pruned() const {
  prune();
  if (heap_.empty()) return std::nullopt;
  return heap_.front().when;
}

void Scheduler::run_due() {
  for (;;) {
    prune();
    if (heap_.empty() || heap_.front().when > now_) return;
    const std::size_t slot = heap_.front().id & kSlotMask;
    pop_top();
    // Out of the slot before it runs: the callback may schedule events, which may take this slot.
    Callback callback = std::move(slots_[slot].callback);
    free_slot(slot);
    callback();
  }
}

void Scheduler::advance_to(SimTime t) {
  for (;;) {
    const auto next = next_deadline();
    if (!next || *next > t) break;
    set_now(*next);
    run_due();
  }
  set_now(t);
}

void Scheduler::note_ready_at(SimTime t) {
  if (!ready_hint_ || t < *ready_hint_) ready_hint_ = t;
}

}  // namespace corvane::sim
