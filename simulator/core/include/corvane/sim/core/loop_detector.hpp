// Finds guest loops that change nothing, so that the run loop can move time on instead of running
// them instruction by instruction:
//   - a timed poll: the same instruction reads a status that a model said cannot change before
//     some time (a busy-wait hint), twice in a row: time may jump to that moment;
//   - an idle read loop: the same register read again and again with the same result, from the same
//     instruction, with every core register as before: only an event can end it;
//   - an idle `yield` loop: the same `yield` reached again with every core register as before.
// Any register write from the guest ends what is being watched. The detector knows no engine: the
// core state is asked for through a callable, and only when needed, since fetching it is costly.
#pragma once

#include <array>
#include <cstdint>

#include "corvane/sim/sim_time.hpp"

namespace corvane::sim {

// The core registers a loop that changes nothing leaves as they were: r0-r12, sp, lr, xpsr.
using CoreState = std::array<std::uint32_t, 16>;

class LoopDetector {
 public:
  // A register write: whatever loop was watched changed something.
  void written() {
    poll_streak_ = 0;
    watch_.seen = 0;
  }
  void reset() { *this = LoopDetector{}; }

  // A read the model gave a busy-wait hint for, from `pc`. True when the same instruction polled
  // the hinted status just before: the loop only waits, and time may move on to the hint.
  bool timed_poll(std::uint32_t pc) {
    watch_.seen = 0;  // a status that changes with time alone: no loop around it is idle
    if (pc == poll_pc_ && poll_streak_ > 0) return ++poll_streak_ >= 2;
    poll_pc_ = pc;
    poll_streak_ = 1;
    return false;
  }

  // A read with no hint: `source` and `offset` name the register, `value` is what it gave.
  // `look()` returns the PC and the CoreState; it is called on the 4th, 8th, 16th ... read of a run
  // of the same read only, so a loop whose registers do change (a counter) costs a few fetches,
  // not one per turn. True when the loop changes nothing: the caller idles to the next event, and
  // the watch starts afresh, so that after the event a few turns are enough to see it again.
  template <typename Look>
  bool plain_read(const void* source, std::uint32_t offset, std::uint32_t value, SimTime now, Look&& look) {
    poll_streak_ = 0;
    Watch& w = watch_;
    if (w.seen == 0 || source != w.source || offset != w.offset || value != w.value) {
      w = Watch{0, source, offset, value, 1, now, {}};
      return false;
    }
    // A status polled while a frame or a byte is under way repeats a time or two; a stuck loop
    // for ever. Looking from the 4th read on keeps the first kind free of register fetches.
    ++w.seen;
    if (w.seen < 4 || (w.seen & (w.seen - 1)) != 0) return false;
    const auto [pc, state] = look();
    if (w.seen == 4 || pc != w.pc || state != w.state) {
      w.pc = pc;
      w.state = state;
      return false;
    }
    w.seen = 1;
    return true;
  }

  // A `yield` at `pc` with the core in `state`. True when the same yield came before with the
  // same state: the loop around it changes nothing.
  bool yield(std::uint32_t pc, const CoreState& state, SimTime now) {
    Watch& w = watch_;
    if (w.seen != 0 && w.source == nullptr && pc == w.pc && state == w.state) return true;
    w = Watch{pc, nullptr, 0, 0, 1, now, state};
    return false;
  }

  // The loop watched: the instruction of its read and the time of its first turn.
  std::uint32_t loop_pc() const { return watch_.pc; }
  SimTime loop_since() const { return watch_.since; }

 private:
  struct Watch {
    std::uint32_t pc = 0;
    const void* source = nullptr;  // nullptr: a yield
    std::uint32_t offset = 0;
    std::uint32_t value = 0;
    unsigned seen = 0;  // 0: nothing watched
    SimTime since = 0;
    CoreState state{};
  };
  std::uint32_t poll_pc_ = 0;
  unsigned poll_streak_ = 0;
  Watch watch_;
};

}  // namespace corvane::sim
