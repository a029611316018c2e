#include "corvane/sim/board/board_lockstep.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace corvane::sim {
namespace {

constexpr SimTime kEndOfTime = std::numeric_limits<SimTime>::max();

SimTime later_by(SimTime t, SimTime delay) { return t > kEndOfTime - delay ? kEndOfTime : t + delay; }

}  // namespace

std::size_t BoardLockstep::add(Machine& machine, PendingTransmission pending) {
  if (rounds_ > 0 || round_)
    throw std::logic_error("BoardLockstep::add: boards are added before the first run");
  reached_ = boards_.empty() ? machine.now() : std::min(reached_, machine.now());
  boards_.push_back({&machine, std::move(pending)});
  return boards_.size() - 1;
}

SimTime BoardLockstep::next_round_end(SimTime limit) const {
  SimTime end = limit;
  if (const auto next = air_.next_deadline()) end = std::min(end, *next);
  for (const Board& board : boards_) {
    const Machine& machine = *board.machine;
    // The earliest its CPU can act: now, or when it wakes up. What it does then reaches the air one
    // TX settling later at the soonest.
    const SimTime acts = machine.asleep_until().value_or(machine.now());
    end = std::min(end, later_by(acts, kAirLookahead));
    // A transmission decided already starts at its own time, which only the radio knows; without
    // it, any of the board's events may be that start.
    if (board.pending) {
      if (const auto start = board.pending()) end = std::min(end, *start);
    } else if (const auto next = board.machine->scheduler().next_deadline()) {
      end = std::min(end, *next);
    }
  }
  // An event due now still runs: every round moves time on.
  return std::max(end, reached_ + 1);
}

BoardLockstep::Result BoardLockstep::run_for(SimTime duration, std::uint64_t steps) {
  const SimTime limit = later_by(reached_, duration);
  for (;;) {
    if (!round_) {
      if (reached_ >= limit) return {};
      round_ = next_round_end(limit);
      next_board_ = 0;
      // A chip that starts sending in this round does so at its end: the air's clock is there.
      air_.set_now(*round_);
    }
    const SimTime end = *round_;
    while (next_board_ < boards_.size()) {
      const std::size_t index = next_board_;
      Machine& machine = *boards_[index].machine;
      if (machine.now() < end) {
        const SimTime left = end - machine.now();
        const RunOutcome outcome =
            debugged_ == index ? machine.run_debug(left, steps) : machine.run_for(left);
        if (outcome != RunOutcome::elapsed) return {outcome, index};
      }
      ++next_board_;
    }
    air_.advance_to(end);
    reached_ = end;
    round_.reset();
    ++rounds_;
  }
}

}  // namespace corvane::sim
