// What a CPU core sees of the chip around it: the peripherals on its bus, each mapped at a base
// address, the clock the core runs at, and the system reset that puts every peripheral back to its
// reset state. The core owns its own devices (NVIC, SCB, SysTick); everything else comes from here.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "corvane/sim/core_clock.hpp"
#include "corvane/sim/mmio_device.hpp"

namespace corvane::sim {

struct MappedRegion {
  std::uint32_t base;
  std::uint32_t size;
  MmioDevice* device;
};

class Bus : public CoreClock {
 public:
  virtual std::vector<MappedRegion> regions() = 0;
  // Every peripheral to its reset value; board state (pins driven from outside, attached devices,
  // listeners) stays.
  virtual void reset() = 0;
  // Whether a device interrupt line is held asserted as a level (an EXTI pending bit, say): the
  // NVIC sees it pending again as soon as its handler returns. Pulse-only lines answer false.
  virtual bool interrupt_asserted(unsigned /*irq*/) const { return false; }
  // What holds a level line asserted, for reports ("the EXTI pending bit").
  virtual std::string_view interrupt_holder(unsigned /*irq*/) const { return "the request"; }
};

}  // namespace corvane::sim
