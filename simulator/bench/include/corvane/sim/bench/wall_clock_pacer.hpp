// Holds simulated time back to the wall clock (--realtime): after each slice of a run the caller
// waits until the wall clock has caught up with the simulated time, so the board is never faster
// than the real one (it may be slower when the host cannot keep up). While the board is halted
// (a debugger), pause() and resume() keep the halt out of the comparison.
#pragma once

#include <chrono>

#include "corvane/sim/sim_time.hpp"

namespace corvane::sim {

class WallClockPacer {
 public:
  using Clock = std::chrono::steady_clock;

  // Simulated time `now` corresponds to the present wall-clock instant.
  void start(SimTime now);
  // Sleeps until the wall clock has reached simulated time `now`.
  void pace(SimTime now);
  // The board halts at `now`; after resume() the clock restarts from there.
  void pause() { running_ = false; }
  void resume(SimTime now) { start(now); }
  // How far simulated time is behind the wall clock (positive) or ahead (negative), in seconds.
  double lag_seconds(SimTime now) const;

 private:
  Clock::time_point wall_origin_{};
  SimTime sim_origin_ = 0;
  bool running_ = false;
};

}  // namespace corvane::sim
