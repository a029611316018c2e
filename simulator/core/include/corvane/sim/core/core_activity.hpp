// What the core is doing, for a view of the run over time: exceptions entered and returned from
// (nested as they pre-empt each other), and stretches asleep in `wfi` or `wfe`. Told as it
// happens, in simulated time; the core runs the same with or without an observer.
#pragma once

#include "corvane/sim/sim_time.hpp"

namespace corvane::sim {

class CoreActivity {
 public:
  virtual ~CoreActivity() = default;
  // Exception `number` (IPSR value) is entered now.
  virtual void exception_entered(unsigned number) = 0;
  // Its handler returned now.
  virtual void exception_returned(unsigned number) = 0;
  // The core slept in `wfi` (`wfe` when `wfe`) from `since` until now.
  virtual void slept(bool wfe, SimTime since) = 0;
};

}  // namespace corvane::sim
