#include "corvane/sim/scheduler.hpp"

namespace corvane::sim {

void Scheduler::set_now(SimTime t) {
  if (t > now_) now_ = t;
}

void Scheduler::restart() {
  now_ = 0;
  events_.clear();
  when_of_.clear();
  ready_hint_.reset();
}

Scheduler::EventId Scheduler::at(SimTime when, Callback callback) {
  // An event asked for in the past happens now: time never runs backwards.
  if (when < now_) when = now_;
  const EventId id = next_id_++;
  events_.emplace(Key{when, id}, std::move(callback));
  when_of_.emplace(id, when);
  return id;
}

void Scheduler::cancel(EventId id) {
  const auto found = when_of_.find(id);
  if (found == when_of_.end()) return;
  events_.erase(Key{found->second, id});
  when_of_.erase(found);
}

std::optional<SimTime> Scheduler::next_deadline() const {
  if (events_.empty()) return std::nullopt;
  return events_.begin()->first.when;
}

void Scheduler::run_due() {
  while (!events_.empty() && events_.begin()->first.when <= now_) {
    auto first = events_.begin();
    Callback callback = std::move(first->second);
    when_of_.erase(first->first.id);
    events_.erase(first);
    callback();
  }
}

void Scheduler::advance_to(SimTime t) {
  while (!events_.empty() && events_.begin()->first.when <= t) {
    set_now(events_.begin()->first.when);
    run_due();
  }
  set_now(t);
}

void Scheduler::note_ready_at(SimTime t) {
  if (!ready_hint_ || t < *ready_hint_) ready_hint_ = t;
}

}  // namespace corvane::sim
