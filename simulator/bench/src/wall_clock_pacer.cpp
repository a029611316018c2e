#include "corvane/sim/bench/wall_clock_pacer.hpp"

#include <thread>

namespace corvane::sim {

void WallClockPacer::start(SimTime now) {
  wall_origin_ = Clock::now();
  sim_origin_ = now;
  running_ = true;
}

void WallClockPacer::pace(SimTime now) {
  if (!running_) start(now);
  const auto due = wall_origin_ + std::chrono::nanoseconds((now - sim_origin_) / kNanosecond);
  std::this_thread::sleep_until(due);
}

double WallClockPacer::lag_seconds(SimTime now) const {
  const double wall = std::chrono::duration<double>(Clock::now() - wall_origin_).count();
  return wall - to_seconds(now - sim_origin_);
}

}  // namespace corvane::sim
