// The clock the CPU core runs at (HCLK on an STM32), asked each time it may have changed: the core
// counts one cycle per instruction at this rate, and SysTick counts at it or at an eighth of it.
#pragma once

#include <cstdint>

namespace corvane::sim {

class CoreClock {
 public:
  virtual ~CoreClock() = default;
  virtual std::uint32_t hclk_hz() const = 0;
};

}  // namespace corvane::sim
