// Several boards on one time line, with one air between them.
//
// Each board keeps its own scheduler: its MCU's and its radio chip's events run at their exact
// times inside its own CPU's run, as on a board alone. What the boards share (the air's events:
// packets and acknowledgements ending, scripted transmitters, interferers) sits on one more
// scheduler, the air's. The boards run in rounds, always in the order they were added: each board
// runs up to the round's end, then the air's events due at that end run, with every board there.
//
// A round ends at the air's next event, and no later than any board could put something new on the
// air: a chip starts sending only after its TX settling (130 us) from the CE edge or command that
// decided it, so a round ends at most that long after the time of any board whose CPU is running,
// or after the wake-up of a board whose CPU sleeps; and at the start of a transmission a chip has
// decided on already. So the rounds are exact events, not a quantum: no chip hears a packet, and no
// packet is judged, earlier or later than it is on the air. Boards that idle cost a round only when
// one of them wakes up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "corvane/sim/core/machine.hpp"
#include "corvane/sim/scheduler.hpp"
#include "corvane/sim/sim_time.hpp"

namespace corvane::sim {

// The shortest time from a CPU's action to the first bit it puts on the air: the radio's TX
// settling.
inline constexpr SimTime kAirLookahead = 130 * kMicrosecond;

class BoardLockstep {
 public:
  // When the board's radio has decided to start its next transmission, if it has.
  using PendingTransmission = std::function<std::optional<SimTime>()>;

  // `air` holds the events the boards share; it must outlive the lockstep.
  explicit BoardLockstep(Scheduler& air) : air_(air) {}
  BoardLockstep(const BoardLockstep&) = delete;
  BoardLockstep& operator=(const BoardLockstep&) = delete;

  // Adds a board, after the ones added before it in every round. Without `pending`, a running
  // board's rounds also end at each of its own events, which is exact but slower. Returns its
  // index. Boards are added before the first run; one whose clock is ahead of the first board's
  // (powered on later) waits until the others get there.
  std::size_t add(Machine& machine, PendingTransmission pending = {});
  std::size_t size() const { return boards_.size(); }
  Machine& machine(std::size_t index) { return *boards_[index].machine; }

  // The board that runs under a debugger: it runs with Machine::run_debug.
  void set_debugged(std::optional<std::size_t> index) { debugged_ = index; }

  struct Result {
    RunOutcome outcome = RunOutcome::elapsed;
    std::size_t board = 0;  // the board that stopped or faulted
  };
  // Runs every board and the air for `duration` (counted from now()), or until a board's run
  // stops (a stop request, a debugger stop: `steps` instructions of the debugged board, 0 for no
  // limit) or faults. A round cut short that way goes on at the next call, first with the board
  // that stopped.
  Result run_for(SimTime duration, std::uint64_t steps = 0);

  // The time every board and the air have reached.
  SimTime now() const { return reached_; }
  // The end of the round in progress, if a run stopped inside one.
  std::optional<SimTime> round_end() const { return round_; }
  std::uint64_t rounds() const { return rounds_; }

 private:
  struct Board {
    Machine* machine;
    PendingTransmission pending;
  };
  SimTime next_round_end(SimTime limit) const;

  Scheduler& air_;
  std::vector<Board> boards_;
  std::optional<std::size_t> debugged_;
  SimTime reached_ = 0;
  std::optional<SimTime> round_;  // the round in progress
  std::size_t next_board_ = 0;    // in the round in progress: the board to run next
  std::uint64_t rounds_ = 0;
};

}  // namespace corvane::sim
